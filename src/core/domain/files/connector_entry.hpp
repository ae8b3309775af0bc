// Loading one file for the assistant: the one door through which a turn, its tools and
// its reply's links reach a file by id, so the model only ever sees what the person it
// acts for may read.
//
//   load_connector_entry_in_reach  decides by the id which tree holds the file. A drive
//                                  entry ("ext." and more) answers 404 "file not found"
//                                  while no drive is mounted anywhere. Any other id is
//                                  a file of the space's own tree, read within the
//                                  caller's reach: a missing or trashed file, one under
//                                  a trashed folder and one a drop-box caller did not
//                                  write all answer 404 "file not found" alike.
//
// Through spaces that may only drop files here, the view's write, rename, move, trash
// and restore capabilities are cleared unless one of them wrote the file; reading
// versions and downloading stay as the caller's access gives them.
#pragma once

#include <string_view>

#include "base/app_error.hpp"
#include "core/domain/files/entry_views.hpp"

namespace rux {

struct AppState;
struct Principal;

// Blocking: the space's access reads, the file and its parent's chain, and for a
// drop-box caller one reach read per reaching space.
[[nodiscard]] Result<FileEntryView> load_connector_entry_in_reach(const AppState& state, const Principal& caller,
                                                                  std::string_view organisation_id,
                                                                  std::string_view workspace_id,
                                                                  std::string_view file_id);

}  // namespace rux
