// Archiving and unarchiving a space (archiveSpace, unarchiveSpace): one operation that
// differs only in the state it asks for. An archived space is read-only and hidden
// from the navigation; the access check refuses writes into it. The organisation's
// default space is never archived.
//
//   active --archive [not default]--> archived   status, archived_at = now, revision+1,
//                                                 one workspace.archived
//   archived --unarchive--> active                archived_at cleared, revision+1,
//                                                 one workspace.unarchived
//   asking for the state it has writes nothing and records nothing
//
// Archiving unbinds the space's chat-platform channels every time, also when nothing
// changed, so a repeat finishes an unbinding that failed before.
#pragma once

#include <string_view>

#include "base/app_error.hpp"
#include "core/domain/spaces/space_view.hpp"

namespace rux {

struct AppState;
struct Principal;

// Blocking: the access check, at most one store write, then the caller's view.
[[nodiscard]] Result<WorkspaceView> set_workspace_archived(const AppState& state, const Principal& caller,
                                                           std::string_view organisation_id,
                                                           std::string_view workspace_id, bool archived);

}  // namespace rux
