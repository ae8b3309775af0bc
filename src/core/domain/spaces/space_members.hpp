// The members of a space as the member routes show them (WorkspaceMember), and the
// listing route's page (listSpaceMembers).
//
// A view joins the membership with its person (name, e-mail, picture, status) or its
// service identity (name, active or not). A member whose record is gone shows empty
// texts and `deactivated`. Pages run in user-id order; `next_cursor` is left out on the
// last page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"
#include "base/record_codec.hpp"
#include "base/time.hpp"
#include "records/user_record.hpp"
#include "records/workspace_member_record.hpp"

namespace rux {

struct AppState;
struct Principal;

// Memberships of one space, users and service identities together.
inline constexpr std::uint32_t kMaxWorkspaceMembers = 10'000;

struct WorkspaceMember {
  std::string user_id;
  std::string display_name;              // empty when there is none
  std::string email;                     // empty for a service identity or a missing person
  std::optional<std::string> avatar_url;  // left out when none
  UserStatus user_status = UserStatus::Deactivated;
  WorkspaceRole workspace_role = WorkspaceRole::Viewer;
  JoinedVia joined_via = JoinedVia::Added;
  std::optional<std::string> added_by;  // left out when none
  Timestamp joined_at;
  MemberType member_type = MemberType::User;
  std::vector<std::string> group_ids;  // SCIM groups granting it; left out when empty
};
constexpr auto describe(codec::Tag<WorkspaceMember>) {
  using M = WorkspaceMember;
  using codec::field;
  return codec::record("WorkspaceMember", field("user_id", &M::user_id), field("display_name", &M::display_name),
                       field("email", &M::email), field("avatar_url", &M::avatar_url).omit_if_none(),
                       field("user_status", &M::user_status), field("workspace_role", &M::workspace_role),
                       field("joined_via", &M::joined_via), field("added_by", &M::added_by).omit_if_none(),
                       field("joined_at", &M::joined_at), field("member_type", &M::member_type),
                       field("group_ids", &M::group_ids).omit_if_empty());
}

struct WorkspaceMemberList {
  std::vector<WorkspaceMember> items;
  std::optional<std::string> next_cursor;  // left out on the last page
};
constexpr auto describe(codec::Tag<WorkspaceMemberList>) {
  return codec::record("WorkspaceMemberList", codec::field("items", &WorkspaceMemberList::items),
                       codec::field("next_cursor", &WorkspaceMemberList::next_cursor).omit_if_none());
}

// 409 `member_limit_reached` when `adding` more memberships would take the space past
// kMaxWorkspaceMembers. Blocking: one count.
[[nodiscard]] Result<void> member_limit_check(const AppState& state, std::string_view organisation_id,
                                              std::string_view workspace_id, std::uint32_t adding);

// The view of one membership. Blocking: one read of its person or service identity.
[[nodiscard]] Result<WorkspaceMember> workspace_member_view(const AppState& state,
                                                            const WorkspaceMemberRecord& membership);

// The view of a person's membership from their user record, already read (none when
// the record is gone).
[[nodiscard]] WorkspaceMember workspace_member_view_of_user(const AppState& state,
                                                            const WorkspaceMemberRecord& membership,
                                                            const std::optional<UserRecord>& user);

// listSpaceMembers: for every member of the space and the organisation's owners and
// admins, archived spaces included.
[[nodiscard]] Result<WorkspaceMemberList> list_space_members(const AppState& state, const Principal& caller,
                                                             std::string_view organisation_id,
                                                             std::string_view workspace_id,
                                                             std::optional<std::int32_t> limit,
                                                             std::optional<std::string_view> cursor);

}  // namespace rux
