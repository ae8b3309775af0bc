// The tables of space content in memory, and the drop-box records that content change
// sets write for the space-graph store. Texts compare byte by byte; numbers (a version,
// an entry kind) as numbers.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <tuple>

#include "core/store/content_store.hpp"
#include "core/store/memory/keyed_table.hpp"

namespace rux::store::memory {

// (organisation id, file id, version)
using FileVersionKey = std::tuple<std::string, std::string, std::int32_t>;

struct ContentTables {
  KeyedTable<3, FolderRecord> folders;  // (organisation, space, id)
  KeyedTable<3, FileRecord> files;      // (organisation, space, id)
  std::map<FileVersionKey, FileVersionRecord, std::less<>> file_versions;
  std::map<FileVersionKey, std::string, std::less<>> version_claims;  // -> the holding version id
  // (organisation, space, parent, kind as "0" or "1", name_key, id): a folder's rows in
  // listing order, folders first.
  KeyedTable<6, EntryRow> listings;
  KeyedTable<4, NameHolder> name_claims;  // (organisation, space, parent, name_key)
  KeyedTable<3, TrashRecord> trash;       // (organisation, space, id)
  KeyedTable<1, PendingScan> pending_scans;      // version id
  KeyedTable<1, PendingObject> pending_objects;  // object key
  KeyedTable<3, std::string> search_texts;       // (organisation, file id, version id) -> text
};

// The notes of entries created by a reaching space; the space-graph store reads them by
// their full key and by (organisation, space, reaching space).
struct DropBoxTables {
  KeyedTable<4, DropBoxRecord> records;  // (organisation, space, reaching space, entry id)
};

}  // namespace rux::store::memory
