// Joining a space oneself (selfJoinSpace) and adding people to it, one (addSpaceMember)
// or up to 50 at a time (addSpaceMembers).
//
// An organisation owner or admin sees every space but must join one to reach its
// content; the join is written with an audit entry saying why. Adding people needs an
// identity back end that knows more than one person; naming oneself in a single add is
// a self-join. A batch answers person by person and leaves existing members as they
// are, so repeating it changes nothing.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"
#include "base/record_codec.hpp"
#include "core/domain/spaces/space_members.hpp"
#include "records/workspace_member_record.hpp"

namespace rux {

struct AppState;
struct Principal;

inline constexpr std::size_t kMaxSelfJoinReasonChars = 500;
inline constexpr std::size_t kMaxBatchMembers = 50;

struct SelfJoin {
  std::optional<WorkspaceRole> workspace_role{};  // viewer when none
  std::optional<std::string> reason{};            // for the audit log and the event only
};
constexpr auto describe(codec::Tag<SelfJoin>) {
  using codec::field;
  return codec::record("SelfJoin", field("workspace_role", &SelfJoin::workspace_role).defaulted(),
                       field("reason", &SelfJoin::reason).defaulted())
      .deny_unknown_keys();
}

struct AddWorkspaceMember {
  std::string user_id{};
  WorkspaceRole workspace_role = WorkspaceRole::Viewer;
};
constexpr auto describe(codec::Tag<AddWorkspaceMember>) {
  using codec::field;
  return codec::record("AddWorkspaceMember", field("user_id", &AddWorkspaceMember::user_id),
                       field("workspace_role", &AddWorkspaceMember::workspace_role))
      .deny_unknown_keys();
}

struct AddWorkspaceMembers {
  std::vector<std::string> user_ids{};
  WorkspaceRole workspace_role = WorkspaceRole::Viewer;
};
constexpr auto describe(codec::Tag<AddWorkspaceMembers>) {
  using codec::field;
  return codec::record("AddWorkspaceMembers", field("user_ids", &AddWorkspaceMembers::user_ids),
                       field("workspace_role", &AddWorkspaceMembers::workspace_role))
      .deny_unknown_keys();
}

enum class AddMemberStatus { Added, AlreadyMember, NotAllowed };
RUX_ENUM_SPELLINGS(AddMemberStatus, "added", "already_member", "not_allowed")

enum class AddMemberRefusal { UserNotFound, UserNotActive, SelfJoinRequired };
RUX_ENUM_SPELLINGS(AddMemberRefusal, "user_not_found", "user_not_active", "self_join_required")

struct AddWorkspaceMemberResult {
  std::string user_id;
  AddMemberStatus status = AddMemberStatus::Added;
  std::optional<AddMemberRefusal> reason;  // with not_allowed only
  std::optional<WorkspaceMember> member;   // with added and already_member
};
constexpr auto describe(codec::Tag<AddWorkspaceMemberResult>) {
  using R = AddWorkspaceMemberResult;
  using codec::field;
  return codec::record("AddWorkspaceMemberResult", field("user_id", &R::user_id), field("status", &R::status),
                       field("reason", &R::reason).omit_if_none(), field("member", &R::member).omit_if_none());
}

struct AddWorkspaceMembersResult {
  std::vector<AddWorkspaceMemberResult> results;
};
constexpr auto describe(codec::Tag<AddWorkspaceMembersResult>) {
  return codec::record("AddWorkspaceMembersResult", codec::field("results", &AddWorkspaceMembersResult::results));
}

// The caller joins with the role asked (viewer by default); the membership, its event
// and the event's audit entry are written together. Blocking.
[[nodiscard]] Result<WorkspaceMember> self_join_space(const AppState& state, const Principal& caller,
                                                      std::string_view organisation_id, std::string_view workspace_id,
                                                      const SelfJoin& body);

// Blocking. Naming oneself (as a person of the organisation) is a self-join.
[[nodiscard]] Result<WorkspaceMember> add_space_member(const AppState& state, const Principal& caller,
                                                       std::string_view organisation_id,
                                                       std::string_view workspace_id, const AddWorkspaceMember& body);

// Blocking. One write for everyone added; people who can't be added are answered, not
// refused.
[[nodiscard]] Result<AddWorkspaceMembersResult> add_space_members(const AppState& state, const Principal& caller,
                                                                  std::string_view organisation_id,
                                                                  std::string_view workspace_id,
                                                                  const AddWorkspaceMembers& body);

// The ids of a batch: trimmed, blanks and repeats dropped, in order; 422 when none is
// left or more than kMaxBatchMembers are.
[[nodiscard]] Result<std::vector<std::string>> normalise_batch_user_ids(const std::vector<std::string>& user_ids);

}  // namespace rux
