#include "core/domain/spaces/space_view.hpp"

#include <algorithm>

#include "core/app_state.hpp"
#include "core/domain/spaces/space_rules.hpp"
#include "core/store/page.hpp"
#include "core/store/user_store.hpp"
#include "core/store/workspace_store.hpp"

namespace rux {
namespace {

constexpr std::uint32_t kMemberPageSize = 100;

Result<std::vector<RecentAdminJoin>> recent_admin_joins(const AppState& state, const WorkspaceRecord& space) {
  const Timestamp cutoff = state.clock->now().plus_seconds(-kRecentAdminJoinSeconds);
  std::vector<RecentAdminJoin> joins;
  store::PageRequest page{std::nullopt, kMemberPageSize};
  for (;;) {
    auto members = state.stores.workspaces->list_members(space.organisation_id, space.id, page);
    if (!members) return std::unexpected(store::store_error_to_app_error(std::move(members.error())));
    for (const WorkspaceMemberRecord& m : members->items) {
      if (m.joined_via != JoinedVia::SelfJoin || m.joined_at < cutoff) continue;
      auto user = state.stores.users->get_user(space.organisation_id, m.user_id);
      if (!user) return std::unexpected(store::store_error_to_app_error(std::move(user.error())));
      joins.push_back(RecentAdminJoin{m.user_id, *user ? (*user)->display_name : std::string(), m.joined_at,
                                      m.workspace_role});
    }
    if (!members->next_cursor) break;
    page.cursor = std::move(members->next_cursor);
  }
  std::stable_sort(joins.begin(), joins.end(),
                   [](const RecentAdminJoin& a, const RecentAdminJoin& b) { return a.joined_at > b.joined_at; });
  return joins;
}

}  // namespace

WorkspaceView workspace_view(const WorkspaceRecord& record, bool managed_by_organisation,
                             std::optional<WorkspaceRole> my_role, std::uint32_t member_count,
                             std::vector<RecentAdminJoin> recent_admin_joins, std::optional<WorkspaceShare> share) {
  WorkspaceView v;
  v.id = record.id;
  v.organisation_id = record.organisation_id;
  v.name = record.name;
  v.description = record.description;
  v.colour = record.colour;
  v.is_default = record.is_default;
  v.status = record.status;
  v.auto_join = record.auto_join;
  v.member_count = member_count;
  v.my_role = my_role;
  v.content_access = my_role.has_value();
  v.managed_by_organisation = managed_by_organisation;
  v.share = std::move(share);
  v.recent_admin_joins = std::move(recent_admin_joins);
  v.time_zone = view_time_zone(record.time_zone);
  v.revision = record.revision;
  v.created_by = record.created_by;
  v.created_at = record.created_at;
  v.updated_at = record.updated_at;
  return v;
}

Result<WorkspaceView> build_workspace_view(const AppState& state, const WorkspaceAccess& access) {
  const WorkspaceRecord& space = access.record;
  auto count = state.stores.workspaces->count_members(space.organisation_id, space.id);
  if (!count) return std::unexpected(store::store_error_to_app_error(std::move(count.error())));
  std::vector<RecentAdminJoin> joins;
  if (workspace_action_allowed(access, WorkspaceAction::ReadDetails)) {
    auto listed = recent_admin_joins(state, space);
    if (!listed) return std::unexpected(std::move(listed.error()));
    joins = std::move(*listed);
  }
  // A share space's origin joins here with the sharing store.
  return workspace_view(space, access.shared_import, access.workspace_role, *count, std::move(joins), std::nullopt);
}

Result<WorkspaceView> get_workspace_view(const AppState& state, const Principal& caller,
                                         std::string_view organisation_id, std::string_view workspace_id) {
  auto access = authorize_workspace(state, caller, organisation_id, workspace_id, WorkspaceAction::View);
  if (!access) return std::unexpected(std::move(access.error()));
  return build_workspace_view(state, *access);
}

}  // namespace rux
