// Records of a space's files: folders and files themselves (FolderRecord, FileRecord),
// the versions of a file's content (FileVersionRecord), the work that waits around them (PendingScan, TrashRecord, PendingObject), and the lines
// of folder listings (EntryRow) with the name key they are ordered by and the search by
// word that runs over those keys.
//
// Every key of these records is always written, `null` for no value. The array forms
// need every element: FolderRecord 14, FileRecord 20, FileVersionRecord 20, EntryRow 14, PendingScan 6, TrashRecord 9,
// PendingObject 3.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/record_codec.hpp"
#include "base/time.hpp"
#include "records/enums.hpp"

namespace rux {

struct ImageDimensions {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const ImageDimensions&, const ImageDimensions&) = default;
};
constexpr auto describe(codec::Tag<ImageDimensions>) {
  return codec::record("ImageDimensions", codec::field("width", &ImageDimensions::width),
                       codec::field("height", &ImageDimensions::height));
}

// A folder of a space's tree. `connection_id` names the drive connection of a mounted
// folder.
struct FolderRecord {
  std::string organisation_id;
  std::string workspace_id;
  std::string id;
  std::string parent_id;
  std::string name;
  std::string source;
  std::optional<std::string> connection_id;
  FileStatus status = FileStatus::Active;
  std::optional<Timestamp> trashed_at;
  std::optional<std::string> trashed_by;
  std::uint64_t revision = 0;
  std::string created_by;
  Timestamp created_at;
  Timestamp updated_at;
  friend bool operator==(const FolderRecord&, const FolderRecord&) = default;
};
constexpr auto describe(codec::Tag<FolderRecord>) {
  using R = FolderRecord;
  using codec::field;
  return codec::record("FolderRecord", field("organisation_id", &R::organisation_id),
                       field("workspace_id", &R::workspace_id), field("id", &R::id),
                       field("parent_id", &R::parent_id), field("name", &R::name), field("source", &R::source),
                       field("connection_id", &R::connection_id), field("status", &R::status),
                       field("trashed_at", &R::trashed_at), field("trashed_by", &R::trashed_by),
                       field("revision", &R::revision), field("created_by", &R::created_by),
                       field("created_at", &R::created_at), field("updated_at", &R::updated_at));
}

// A file of a space's tree. `served_version` and `served_version_id` name the newest
// version whose scan let it be served, none while no version may be; only the store's
// MarkServed change moves them (a put keeps what is stored).
struct FileRecord {
  std::string organisation_id;
  std::string workspace_id;
  std::string id;
  std::string parent_id;
  std::string name;
  FileStatus status = FileStatus::Active;
  std::int32_t current_version = 1;
  std::string current_version_id;
  std::optional<std::int32_t> served_version;
  std::optional<std::string> served_version_id;
  std::uint64_t size_bytes = 0;
  std::string content_type;
  ScanStatus scan_status = ScanStatus::Scanning;
  std::uint64_t revision = 0;
  std::optional<Timestamp> trashed_at;
  std::optional<std::string> trashed_by;
  std::string created_by;
  Timestamp created_at;
  Timestamp updated_at;
  std::string updated_by;
  friend bool operator==(const FileRecord&, const FileRecord&) = default;
};
constexpr auto describe(codec::Tag<FileRecord>) {
  using R = FileRecord;
  using codec::field;
  return codec::record(
      "FileRecord", field("organisation_id", &R::organisation_id), field("workspace_id", &R::workspace_id),
      field("id", &R::id), field("parent_id", &R::parent_id), field("name", &R::name), field("status", &R::status),
      field("current_version", &R::current_version), field("current_version_id", &R::current_version_id),
      field("served_version", &R::served_version), field("served_version_id", &R::served_version_id),
      field("size_bytes", &R::size_bytes), field("content_type", &R::content_type),
      field("scan_status", &R::scan_status), field("revision", &R::revision), field("trashed_at", &R::trashed_at),
      field("trashed_by", &R::trashed_by), field("created_by", &R::created_by), field("created_at", &R::created_at),
      field("updated_at", &R::updated_at), field("updated_by", &R::updated_by));
}

// One version of a file's content; the bytes live in the blob store under `object_key`.
struct FileVersionRecord {
  std::string organisation_id;
  std::string file_id;
  std::int32_t version = 1;  // unique within the file
  std::string id;            // also the entity tag of its downloads
  std::string object_key;    // "orgs/<org>/files/<file>/<id>"
  std::int64_t size_bytes = 0;
  std::string sha256;  // 64 lower-case hexadecimal digits
  std::string content_type;
  std::optional<std::string> declared_type;
  FileVersionSource source = FileVersionSource::Upload;
  std::optional<std::string> source_app;  // exactly when source is `app`
  std::optional<std::int32_t> restored_from;
  std::string author_id;
  AuthorKind author_kind = AuthorKind::User;
  ScanStatus scan_status = ScanStatus::Scanning;
  std::optional<std::string> scan_detail;
  std::optional<Timestamp> scanned_at;
  std::optional<std::string> engine_version;
  std::optional<ImageDimensions> dimensions;
  Timestamp created_at;
  friend bool operator==(const FileVersionRecord&, const FileVersionRecord&) = default;
};
constexpr auto describe(codec::Tag<FileVersionRecord>) {
  using R = FileVersionRecord;
  using codec::field;
  return codec::record(
      "FileVersionRecord", field("organisation_id", &R::organisation_id), field("file_id", &R::file_id),
      field("version", &R::version), field("id", &R::id), field("object_key", &R::object_key),
      field("size_bytes", &R::size_bytes), field("sha256", &R::sha256), field("content_type", &R::content_type),
      field("declared_type", &R::declared_type), field("source", &R::source), field("source_app", &R::source_app),
      field("restored_from", &R::restored_from), field("author_id", &R::author_id),
      field("author_kind", &R::author_kind), field("scan_status", &R::scan_status),
      field("scan_detail", &R::scan_detail), field("scanned_at", &R::scanned_at),
      field("engine_version", &R::engine_version), field("dimensions", &R::dimensions),
      field("created_at", &R::created_at));
}

// The version a file serves: its newest `clean` one, or none.
[[nodiscard]] const FileVersionRecord* served_version(const std::vector<FileVersionRecord>& versions);

// A file version waiting for the scan of its content; keyed by `version_id`.
struct PendingScan {
  std::string organisation_id;
  std::string workspace_id;
  std::string file_id;
  std::int32_t version = 1;
  std::string version_id;
  Timestamp created_at;
  friend bool operator==(const PendingScan&, const PendingScan&) = default;
};
constexpr auto describe(codec::Tag<PendingScan>) {
  using R = PendingScan;
  using codec::field;
  return codec::record("PendingScan", field("organisation_id", &R::organisation_id),
                       field("workspace_id", &R::workspace_id), field("file_id", &R::file_id),
                       field("version", &R::version), field("version_id", &R::version_id),
                       field("created_at", &R::created_at));
}

// A folder or file in its space's trash.
struct TrashRecord {
  std::string organisation_id;
  std::string workspace_id;
  Timestamp trashed_at;
  std::string id;
  EntryKind kind = EntryKind::File;
  std::string name;
  std::string original_parent_id;
  std::string trashed_by;
  Timestamp purge_after;  // due for good deletion on this UTC day
  friend bool operator==(const TrashRecord&, const TrashRecord&) = default;
};
constexpr auto describe(codec::Tag<TrashRecord>) {
  using R = TrashRecord;
  using codec::field;
  return codec::record("TrashRecord", field("organisation_id", &R::organisation_id),
                       field("workspace_id", &R::workspace_id), field("trashed_at", &R::trashed_at),
                       field("id", &R::id), field("kind", &R::kind), field("name", &R::name),
                       field("original_parent_id", &R::original_parent_id), field("trashed_by", &R::trashed_by),
                       field("purge_after", &R::purge_after));
}

// Content put, or being put, under a blob key no committed version names yet.
struct PendingObject {
  std::string object_key;
  std::string organisation_id;
  Timestamp created_at;
  friend bool operator==(const PendingObject&, const PendingObject&) = default;
};
constexpr auto describe(codec::Tag<PendingObject>) {
  using R = PendingObject;
  using codec::field;
  return codec::record("PendingObject", field("object_key", &R::object_key),
                       field("organisation_id", &R::organisation_id), field("created_at", &R::created_at));
}

// The UTC calendar day of a time, "2025-03-04": the `due_day` of a trash row (from
// `purge_after`) and the `created_day` of a pending object.
[[nodiscard]] std::string utc_day_text(Timestamp t);

// A page of one space's trash, most recently trashed first (then by id), after an
// optional cursor (the trash time and id of the previous page's last entry).
struct TrashCursor {
  Timestamp trashed_at;
  std::string id;
};
[[nodiscard]] std::vector<TrashRecord> trash_page(const std::vector<TrashRecord>& entries,
                                                  std::string_view organisation_id, std::string_view workspace_id,
                                                  const std::optional<TrashCursor>& cursor, std::size_t limit);

// One line of a folder listing.
struct EntryRow {
  std::string organisation_id;
  std::string workspace_id;
  std::string parent_id;
  EntryKind kind = EntryKind::File;
  std::string name_key;  // name_key(name)
  std::string id;
  std::string name;
  std::optional<std::int64_t> size_bytes;
  std::optional<std::string> content_type;
  std::optional<ScanStatus> scan_status;
  std::optional<bool> has_served_version;
  std::optional<std::int32_t> current_version;
  Timestamp updated_at;
  std::optional<std::string> updated_by;
  friend bool operator==(const EntryRow&, const EntryRow&) = default;
};
constexpr auto describe(codec::Tag<EntryRow>) {
  using R = EntryRow;
  using codec::field;
  return codec::record("EntryRow", field("organisation_id", &R::organisation_id),
                       field("workspace_id", &R::workspace_id), field("parent_id", &R::parent_id),
                       field("kind", &R::kind), field("name_key", &R::name_key), field("id", &R::id),
                       field("name", &R::name), field("size_bytes", &R::size_bytes),
                       field("content_type", &R::content_type), field("scan_status", &R::scan_status),
                       field("has_served_version", &R::has_served_version),
                       field("current_version", &R::current_version), field("updated_at", &R::updated_at),
                       field("updated_by", &R::updated_by));
}

// The key names are compared and ordered by: NFC, then the full Unicode lower case.
// Two names with the same key cannot stand side by side in one folder. The domain calls
// it entry_name_key (core/domain/files/entry_names.hpp); there is no other rule.
[[nodiscard]] std::string name_key(std::string_view name);

// Folder listings order folders before files, then by name key and id, bytes compared.
[[nodiscard]] bool listing_order_less(const EntryRow& a, const EntryRow& b);

// Word prefixes: a key splits into words at white space and at ( ) - . _; each word
// gives its prefixes of 1 up to 32 characters. A query hits a key when it equals one of
// them (so a query holding a separator never hits).
inline constexpr std::size_t kWordPrefixChars = 32;
[[nodiscard]] bool name_key_word_hit(std::string_view name_key, std::string_view query);

struct WordHit {
  EntryKind kind = EntryKind::File;
  std::string name_key;
  std::string id;
  friend bool operator==(const WordHit&, const WordHit&) = default;
};
struct WordCursor {
  std::string name_key;
  std::string id;
};
// The in-memory store's search by word in one space: the rows that hit, ordered by
// name key then id (equal pairs in stored order), after the cursor, at most `limit`.
[[nodiscard]] std::vector<WordHit> search_entries_by_word(const std::vector<EntryRow>& rows,
                                                          std::string_view organisation_id,
                                                          std::string_view workspace_id, std::string_view query,
                                                          const std::optional<WordCursor>& cursor, std::size_t limit);

}  // namespace rux
