// Sending an entry of a space's own tree to the trash. The entry is not
// deleted: its record is marked trashed, its listing row goes, a trash record
// remembers where it was and when the daily purge may delete it, and its name
// is free in its folder at once. Everything below a trashed folder stays as it
// is but becomes unreachable, since every loader treats an entry under a
// trashed folder as absent.
//
//   files_trash_folder  refuses, first check first: the caller's right to write
//   the space,
//                       a drive id (404) or the mount folder (422), any
//                       drop-box caller (403 `drop_box_forbidden`: a folder is
//                       never trashed through such a connection), the folder
//                       (404, "root" too), a stale If-Match (412 with the
//                       current plain view).
//   trash_file          the same for a file, except that a drop-box caller may
//   trash a
//                       file their space created.
//
// The changed record, the row's removal, the trash record, the release of the
// name claim and the events commit as one change set: nothing can fail after
// the trash happened. The set holds only while the entry keeps the revision it
// was read at; when another writer changed it in between, the trash starts again
// from what is stored then, three times at most before answering 412.
#pragma once

#include <optional>
#include <string_view>

#include "base/app_error.hpp"
#include "core/domain/files/entry_views.hpp"

namespace rux {

struct AppState;
struct Principal;

// Blocking: the access reads, the chain and one change set.
[[nodiscard]] Result<TrashItem> files_trash_folder(const AppState& state, const Principal& caller,
                                                   std::string_view organisation_id, std::string_view workspace_id,
                                                   std::string_view folder_id,
                                                   std::optional<std::string_view> if_match);

[[nodiscard]] Result<TrashItem> trash_file(const AppState& state, const Principal& caller,
                                           std::string_view organisation_id, std::string_view workspace_id,
                                           std::string_view file_id, std::optional<std::string_view> if_match);

}  // namespace rux
