// Creating a folder and reading one.
//
//   files_create_folder  a new empty folder at the top level or inside a folder of the
//                        space. Refuses, first check first: the caller's right to write
//                        (403 `forbidden` for a viewer), the name (422 `invalid_name`),
//                        the parent (404), the depth (422 `too_deep` under a parent 32
//                        folders deep), the name claim (409 `name_taken`, or
//                        `drop_box_conflict` when the holder is something the caller's
//                        reaching space may not see). The claim serialises two creators
//                        of one name; a failed commit gives the name back.
//   files_get_folder     one folder as its view. The caller's access to the space is
//                        checked before the id is looked at, so an outsider learns
//                        nothing of which ids are mount folders.
//
// Inside a mounted drive the folders are the provider's; this build has no mounts, so a
// drive id names nothing.
#pragma once

#include <optional>
#include <string_view>

#include "base/app_error.hpp"
#include "core/domain/files/entry_views.hpp"

namespace rux {

struct AppState;
struct Principal;

inline constexpr std::size_t kMaxNestedFolders = 32;

// 422 `too_deep`: a folder would lie more than 32 folders deep.
[[nodiscard]] AppError too_deep_error();

// The folder's row in its parent's listing: no file members.
[[nodiscard]] EntryRow folder_listing_row(const FolderRecord& folder);

// Blocking: the access reads, up to 32 folder reads, the claim and one change set.
[[nodiscard]] Result<FolderEntryView> files_create_folder(const AppState& state, const Principal& caller,
                                                          std::string_view organisation_id,
                                                          std::string_view workspace_id,
                                                          std::optional<std::string_view> parent_id,
                                                          std::string_view name);

// Blocking: the access reads and up to 32 folder reads. "root" is 404: the top level is
// not a folder.
[[nodiscard]] Result<FolderEntryView> files_get_folder(const AppState& state, const Principal& caller,
                                                       std::string_view organisation_id, std::string_view workspace_id,
                                                       std::string_view folder_id);

}  // namespace rux
