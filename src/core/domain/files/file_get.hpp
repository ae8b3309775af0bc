// Reading one file of a space as its view.
//
//   load_reachable_file_entry  the file of the space the caller reads (directly
//   or
//                              through a connected space) with its view; a file
//                              that is missing, trashed, under a trashed folder
//                              or out of a drop-box caller's reach is 404 "file
//                              not found". Through a connection that lets the
//                              caller change only what their space created, the
//                              view offers no change of anything else.
//   files_get_file             the same view with the current version's image
//   size, read
//                              only for a clean PNG, JPEG, WebP or GIF.
#pragma once

#include <string_view>
#include <utility>

#include "base/app_error.hpp"
#include "core/domain/files/entry_views.hpp"

namespace rux {

struct AppState;
struct Principal;

// Blocking: the access reads, the file and its parent's chain.
[[nodiscard]] Result<std::pair<FileRecord, FileEntryView>> load_reachable_file_entry(const AppState& state,
                                                                                     const Principal& caller,
                                                                                     std::string_view organisation_id,
                                                                                     std::string_view workspace_id,
                                                                                     std::string_view file_id);

// Blocking: as above, and one version read for a clean image.
[[nodiscard]] Result<FileEntryView> files_get_file(const AppState& state, const Principal& caller,
                                                   std::string_view organisation_id, std::string_view workspace_id,
                                                   std::string_view file_id);

}  // namespace rux
