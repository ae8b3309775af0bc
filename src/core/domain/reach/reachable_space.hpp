// Reach turned into access: a person who is not a member of a space may still read or
// write its files when one of their own spaces reaches it.
//
//   resolve_reachable_space  the caller's access to the space, with the grant their
//                            spaces give, once the action passes
//   drop_box_via_spaces      the spaces through which the caller changes files here only
//                            as a drop box, when that is all they may do
//   reach_permission_check   whether such a caller may see or change one entry: only what
//                            one of those spaces wrote here
//
// Under a via-space scope naming another space the caller acts for that space alone:
// their own roles in the target are set aside. A grant only ever decides reading,
// changing files and the trash; every other action is refused to such a caller as if
// the space did not exist.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/domain/spaces/space_access.hpp"

namespace rux {

// Blocking: the space access reads, and when a grant may help, the caller's memberships
// and the reach graph (once per request scope).
[[nodiscard]] Result<WorkspaceAccess> resolve_reachable_space(const AppState& state, const Principal& caller,
                                                              std::string_view organisation_id,
                                                              std::string_view workspace_id, WorkspaceAction action,
                                                              bool drop_box_operation);

[[nodiscard]] std::optional<std::vector<std::string>> drop_box_via_spaces(const WorkspaceAccess& access);

// Blocking: one store read per drop-box space until one wrote the entry.
[[nodiscard]] Result<bool> reach_permission_check(const AppState& state, const WorkspaceAccess& access,
                                                  std::string_view entry_id);

}  // namespace rux
