// Renaming and moving entries of a space's own tree. Children name their parent
// by id, so a move carries a folder's whole subtree without touching it.
//
//   files_update_file    a new name, a new parent folder, or both. Refuses,
//   first check
//                        first: the caller's right to write the space, a drive
//                        id (404), a target inside a drive (422
//                        `unsupported_by_source`) or missing (404 folder), the
//                        drop-box rule (403 `drop_box_forbidden`), the file
//                        (404), a stale If-Match (412 with the current plain
//                        view), the name (422 `invalid_name`), the new parent
//                        (404), the name claim (409 `name_taken`). An unchanged
//                        name and parent write nothing and keep the revision.
//   files_update_folder  the same for a folder, and the tree's shape: no move
//   into itself
//                        or below itself (409 `move_into_descendant`), nothing
//                        deeper than 32 folders (422 `too_deep`). The checks
//                        read the tree, so two crossed moves could each pass
//                        them and form a cycle: the checks and the write run
//                        under the space's folder-tree lease.
//
// The old listing row goes, the changed record and its new row come, and the
// old name claim is given back, all in the one change set with the events
// (`*.renamed` when the name changed in any byte, then `*.moved` when the
// parent changed). The set holds only while the entry keeps the revision it was
// read at; when another writer changed it in between, the update starts again
// from what is stored then (a stale If-Match then gets its 412), three times at
// most before answering 412 with the current view.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/app_error.hpp"
#include "base/record_codec.hpp"
#include "core/domain/files/entry_views.hpp"
#include "core/store/content_store.hpp"

namespace rux {

struct AppState;
struct Principal;

// The body of both updates: a member left out or null keeps the current value.
struct UpdateEntry {
  std::optional<std::string> name;
  std::optional<std::string> parent_id;  // "root" for the top level
};
constexpr auto describe(codec::Tag<UpdateEntry>) {
  return codec::record("UpdateEntry", codec::field("name", &UpdateEntry::name),
                       codec::field("parent_id", &UpdateEntry::parent_id))
      .deny_unknown_keys();
}

// The claim of `name`'s key in `parent_id` for the entry, or 409 `name_taken`
// naming the holder. Blocking: one store call.
[[nodiscard]] Result<store::NameClaim> claim_entry_name(const AppState& state, std::string_view organisation_id,
                                                        std::string_view workspace_id, std::string_view parent_id,
                                                        std::string_view name, std::string_view entry_id,
                                                        EntryKind kind);

// Gives back a claim taken for a write that did not land, unless the entry now stands
// under that name: another writer doing the same (two restores, two equal renames)
// holds the same claim for the same entry, and freeing it would free the name of the
// entry that writer put there. Blocking: a read and at most one store call.
void give_back_entry_claim(const AppState& state, const store::NameClaim& claim);

// Blocking: the access reads, the chains, the claim and one change set.
[[nodiscard]] Result<FileEntryView> files_update_file(const AppState& state, const Principal& caller,
                                                      std::string_view organisation_id, std::string_view workspace_id,
                                                      std::string_view file_id, const UpdateEntry& update,
                                                      std::optional<std::string_view> if_match);

// Blocking: as files_update_file, with the subtree walk (one listing per folder
// below) and the lease.
[[nodiscard]] Result<FolderEntryView> files_update_folder(const AppState& state, const Principal& caller,
                                                          std::string_view organisation_id,
                                                          std::string_view workspace_id, std::string_view folder_id,
                                                          const UpdateEntry& update,
                                                          std::optional<std::string_view> if_match);

}  // namespace rux
