#include "core/domain/spaces/space_members.hpp"

#include "base/page_cursor.hpp"
#include "core/app_state.hpp"
#include "core/domain/spaces/space_access.hpp"
#include "core/domain/spaces/space_list.hpp"
#include "core/domain/users/user_view.hpp"
#include "core/store/service_identity_store.hpp"
#include "core/store/user_store.hpp"
#include "core/store/workspace_store.hpp"
#include "records/flow_store_records.hpp"

namespace rux {

Result<void> member_limit_check(const AppState& state, std::string_view organisation_id,
                                std::string_view workspace_id, std::uint32_t adding) {
  auto count = state.stores.workspaces->count_members(organisation_id, workspace_id);
  if (!count) return std::unexpected(store::store_error_to_app_error(std::move(count.error())));
  if (static_cast<std::uint64_t>(*count) + adding > kMaxWorkspaceMembers)
    return std::unexpected(
        AppError::make(409, "member_limit_reached", "a space can have at most 10000 members"));
  return {};
}

namespace {

WorkspaceMember view_without_person(const WorkspaceMemberRecord& membership) {
  return WorkspaceMember{.user_id = membership.user_id,
                       .display_name = {},
                       .email = {},
                       .avatar_url = std::nullopt,
                       .user_status = UserStatus::Deactivated,
                       .workspace_role = membership.workspace_role,
                       .joined_via = membership.joined_via,
                       .added_by = membership.added_by,
                       .joined_at = membership.joined_at,
                       .member_type = membership.member_type,
                       .group_ids = {}};
}

}  // namespace

WorkspaceMember workspace_member_view_of_user(const AppState& state, const WorkspaceMemberRecord& membership,
                                              const std::optional<UserRecord>& user) {
  WorkspaceMember view = view_without_person(membership);
  if (user) {
    const User person = user_view(*user, *state.config);
    view.display_name = person.display_name;
    view.email = person.email;
    view.avatar_url = person.avatar_url;
    view.user_status = person.status;
  }
  return view;
}

Result<WorkspaceMember> workspace_member_view(const AppState& state, const WorkspaceMemberRecord& membership) {
  if (membership.member_type == MemberType::User) {
    auto user = state.stores.users->get_user(membership.organisation_id, membership.user_id);
    if (!user) return std::unexpected(store::store_error_to_app_error(std::move(user.error())));
    return workspace_member_view_of_user(state, membership, *user);
  }
  WorkspaceMember view = view_without_person(membership);
  if (!state.stores.service_identities) return view;
  auto identity =
      state.stores.service_identities->get_service_identity(membership.organisation_id, membership.user_id);
  if (!identity) return std::unexpected(store::store_error_to_app_error(std::move(identity.error())));
  if (*identity) {
    view.display_name = (*identity)->name;
    if ((*identity)->status == ServiceIdentityStatus::Active && !(*identity)->deleted_at)
      view.user_status = UserStatus::Active;
  }
  return view;
}

Result<WorkspaceMemberList> list_space_members(const AppState& state, const Principal& caller,
                                               std::string_view organisation_id, std::string_view workspace_id,
                                               std::optional<std::int32_t> limit,
                                               std::optional<std::string_view> cursor) {
  auto access = authorize_workspace(state, caller, organisation_id, workspace_id, WorkspaceAction::ReadDetails);
  if (!access) return std::unexpected(std::move(access.error()));
  auto page_request = parse_page_request(limit, cursor);
  if (!page_request) return std::unexpected(std::move(page_request.error()));
  auto page = state.stores.workspaces->list_members(organisation_id, workspace_id, *page_request);
  if (!page) return std::unexpected(store::store_error_to_app_error(std::move(page.error())));

  // The person and identity reads of one page are a few in-process lookups each; the
  // SCIM groups that grant a membership join here once SCIM grants are stored.
  WorkspaceMemberList out;
  out.items.reserve(page->items.size());
  for (const WorkspaceMemberRecord& m : page->items) {
    auto view = workspace_member_view(state, m);
    if (!view) return std::unexpected(std::move(view.error()));
    out.items.push_back(std::move(*view));
  }
  if (page->next_cursor) out.next_cursor = encode_cursor(*page->next_cursor);
  return out;
}

}  // namespace rux
