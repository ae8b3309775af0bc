// Changing and ending space memberships: updateSpaceMember (a member's role) and
// removeSpaceMember (someone removed, or a member leaving).
//
// Each runs in a fixed order: the access check; the membership and the checks on it;
// the SCIM grant plan (a role that groups grant can't be lowered or removed while SCIM
// is on); the planned grant removals; one store write of the membership with its event;
// then what the membership gave ends with it: the share links the person made in the
// space stop once they may no longer share there. That last step's failure is dropped:
// the change is already written.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/app_error.hpp"
#include "base/record_codec.hpp"
#include "core/domain/spaces/space_members.hpp"
#include "records/enums.hpp"

namespace rux {

struct AppState;
struct Principal;
struct ShareLinkRecord;
struct WorkspaceMemberRecord;

struct UpdateWorkspaceMember {
  WorkspaceRole workspace_role = WorkspaceRole::Viewer;
};
constexpr auto describe(codec::Tag<UpdateWorkspaceMember>) {
  return codec::record("UpdateWorkspaceMember",
                       codec::field("workspace_role", &UpdateWorkspaceMember::workspace_role))
      .deny_unknown_keys();
}

inline constexpr std::string_view kCreatorLostAccess = "creator_lost_access";

// Whether the link's maker may still share in its space: an active person, or an
// enabled service identity, that is a member of the space above viewer. Blocking.
[[nodiscard]] Result<bool> share_link_state_read(const AppState& state, const ShareLinkRecord& link);

// Stops a live link with `reason` under the link's lease ("share_link:" + id); a link
// already revoked is left alone; 409 `share_link_busy` while another change holds it.
[[nodiscard]] Result<void> share_link_revoke_access(const AppState& state, const ShareLinkRecord& link,
                                                    std::string_view reason);

// Stops every live link `person` made (in `workspace_id` when given) whose maker may no
// longer share there, one after another; the first failure ends the walk.
[[nodiscard]] Result<void> stop_former_sharer_links(const AppState& state, std::string_view organisation_id,
                                                    std::optional<std::string_view> workspace_id,
                                                    std::string_view person);

// Passes a person's membership, a missing service identity and one that no space
// manages. Blocking.
[[nodiscard]] Result<void> managed_identity_check(const AppState& state, const WorkspaceMemberRecord& membership);

// removeSpaceMember. Blocking.
[[nodiscard]] Result<void> remove_space_member(const AppState& state, const Principal& caller,
                                               std::string_view organisation_id, std::string_view workspace_id,
                                               std::string_view user_id);

// updateSpaceMember: the membership's view after the change. Blocking.
[[nodiscard]] Result<WorkspaceMember> update_space_member(const AppState& state, const Principal& caller,
                                                          std::string_view organisation_id,
                                                          std::string_view workspace_id, std::string_view user_id,
                                                          const UpdateWorkspaceMember& body);

}  // namespace rux
