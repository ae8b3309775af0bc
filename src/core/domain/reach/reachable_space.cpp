#include "core/domain/reach/reachable_space.hpp"

#include <utility>

#include "core/app_state.hpp"
#include "core/domain/reach/reach_graph.hpp"
#include "core/domain/reach/via_space_scope.hpp"
#include "core/identity/principal.hpp"
#include "core/store/workspace_graph_store.hpp"
#include "core/store/workspace_store.hpp"

namespace rux {
namespace {

bool grant_may_help(WorkspaceAction action) {
  return action == WorkspaceAction::ReadContent || action == WorkspaceAction::EditContent ||
         action == WorkspaceAction::PurgeTrash;
}

bool own_roles_allow_changes(const WorkspaceAccess& access) {
  WorkspaceAccess own = access;
  own.reach.reset();
  return workspace_action_allowed(own, WorkspaceAction::EditContent);
}

struct Candidate {
  std::string workspace_id;
  WorkspaceRole role = WorkspaceRole::Viewer;
};

Result<std::vector<Candidate>> candidate_spaces(const AppState& state, const Principal& caller,
                                                std::string_view organisation_id, std::string_view workspace_id,
                                                const std::optional<ViaSpaceScope>& via) {
  std::vector<Candidate> out;
  if (via) {
    if (via->space_id == workspace_id) return out;
    auto member = state.stores.workspaces->get_member(organisation_id, via->space_id, caller.user_id());
    if (!member) return std::unexpected(store::store_error_to_app_error(std::move(member.error())));
    if (*member) out.push_back({via->space_id, (*member)->workspace_role});
    return out;
  }
  auto memberships = state.stores.workspaces->list_user_memberships(organisation_id, caller.user_id());
  if (!memberships) return std::unexpected(store::store_error_to_app_error(std::move(memberships.error())));
  for (auto& m : *memberships)
    if (m.workspace_id != workspace_id) out.push_back({std::move(m.workspace_id), m.workspace_role});
  return out;
}

}  // namespace

Result<WorkspaceAccess> resolve_reachable_space(const AppState& state, const Principal& caller,
                                                std::string_view organisation_id, std::string_view workspace_id,
                                                WorkspaceAction action, bool drop_box_operation) {
  auto resolved = resolve_workspace_access(state, caller, organisation_id, workspace_id);
  if (!resolved) return resolved;
  WorkspaceAccess access = std::move(*resolved);

  const std::optional<ViaSpaceScope> via = current_via_space();
  if (via && via->space_id != workspace_id) {
    access.organisation_role.reset();
    access.workspace_role.reset();
    access.platform_admin = false;
  }

  if (!workspace_action_allowed(access, WorkspaceAction::EditContent) && grant_may_help(action) &&
      caller.organisation_id() == organisation_id) {
    auto candidates = candidate_spaces(state, caller, organisation_id, workspace_id, via);
    if (!candidates) return std::unexpected(std::move(candidates.error()));
    if (!candidates->empty()) {
      auto graph = load_reach_graph(state, organisation_id);
      if (!graph) return std::unexpected(std::move(graph.error()));
      ReachGrant grant;
      for (const Candidate& c : *candidates) {
        const auto reach = reach_of(**graph, c.workspace_id);
        const auto it = reach->find(workspace_id);
        if (it == reach->end()) continue;
        if (it->second.read) grant.read = true;
        if (it->second.write && c.role != WorkspaceRole::Viewer) {
          grant.via_spaces.push_back(c.workspace_id);
          if (it->second.read) grant.read_write = true;
        }
      }
      if (grant.read || !grant.via_spaces.empty()) {
        grant.write = !grant.via_spaces.empty();
        grant.drop_box_operation = drop_box_operation;
        grant.drop_box_reads = grant.write && !(via && via->no_drop_box_reads);
        access.reach = std::move(grant);
      }
    }
  }

  if (auto allowed = check_workspace_action(access, action); !allowed) {
    if (!access.organisation_role && !access.workspace_role && !access.platform_admin)
      return std::unexpected(workspace_not_found());
    return std::unexpected(std::move(allowed.error()));
  }
  return access;
}

std::optional<std::vector<std::string>> drop_box_via_spaces(const WorkspaceAccess& access) {
  if (!access.reach || access.reach->read_write || !access.reach->write) return std::nullopt;
  if (own_roles_allow_changes(access)) return std::nullopt;
  return access.reach->via_spaces;
}

Result<bool> reach_permission_check(const AppState& state, const WorkspaceAccess& access,
                                    std::string_view entry_id) {
  const auto spaces = drop_box_via_spaces(access);
  if (!spaces) return true;
  for (const std::string& origin : *spaces) {
    auto written = state.stores.workspace_graph->get_connection_write(access.record.id, access.record.organisation_id,
                                                                      origin, entry_id);
    if (!written) return std::unexpected(store::store_error_to_app_error(std::move(written.error())));
    if (*written) return true;
  }
  return false;
}

}  // namespace rux
