#include "core/domain/reach/graph_views.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "core/app_state.hpp"
#include "core/domain/spaces/space_access.hpp"
#include "core/identity/principal.hpp"
#include "core/store/workspace_store.hpp"

namespace rux {
namespace {

using store::ConnectionState;
using store::WorkspaceConnection;

AppError from_store(store::StoreError error) { return store::store_error_to_app_error(std::move(error)); }

bool live(const WorkspaceRecord& space) { return space.status != WorkspaceStatus::Archived && !space.deletion; }

bool sees_everything(const Principal& caller, std::string_view organisation_id) {
  return caller.acts_as_platform_admin() ||
         (caller.organisation_id() == organisation_id && caller.user.role != UserRole::Member);
}

// A graph read for this call alone, whatever the request loaded before.
Result<std::shared_ptr<const ReachGraph>> fresh_graph(const AppState& state, std::string_view organisation_id) {
  const ReachGraphCacheScope scope;
  return load_reach_graph(state, organisation_id);
}

WorkspaceRef ref_in(const ReachGraph& graph, const std::string& id) {
  const auto found = graph.spaces.find(id);
  return WorkspaceRef{id, found == graph.spaces.end() ? std::string() : found->second.name};
}

std::vector<WorkspaceRecord> spaces_of(const ReachGraph& graph) {
  std::vector<WorkspaceRecord> spaces;
  for (const auto& [id, space] : graph.spaces) spaces.push_back(space);
  return spaces;
}

ReachedWorkspace reached_view(const ReachGraph& graph, const std::string& id, const ReachEntry& entry) {
  ReachedWorkspace out{.workspace = ref_in(graph, id),
                       .permission = permission_of(entry.read, entry.write),
                       .paths = {},
                       .mount_path = std::nullopt};
  for (const auto& path : entry.paths) {
    auto& refs = out.paths.emplace_back();
    for (const auto& step : path) refs.push_back(ref_in(graph, step));
  }
  return out;
}

}  // namespace

bool administers_space(const AppState& state, const Principal& caller, std::string_view organisation_id,
                       std::string_view workspace_id) {
  return authorize_workspace(state, caller, organisation_id, workspace_id, WorkspaceAction::Manage).has_value();
}

Result<VisibleSpaces> visible_spaces(const AppState& state, const Principal& caller, std::string_view organisation_id,
                                     const ReachGraph& graph) {
  VisibleSpaces visible;
  if (sees_everything(caller, organisation_id)) {
    for (const auto& [id, space] : graph.spaces)
      if (live(space)) visible.insert(id);
    return visible;
  }
  if (caller.organisation_id() != organisation_id) return visible;
  auto memberships = state.stores.workspaces->list_user_memberships(organisation_id, caller.user_id());
  if (!memberships) return std::unexpected(from_store(std::move(memberships.error())));
  for (const auto& membership : *memberships) {
    const auto space = graph.spaces.find(membership.workspace_id);
    if (space == graph.spaces.end() || !live(space->second)) continue;
    visible.insert(membership.workspace_id);
    for (const auto& [reached, rights] : *reach_of(graph, membership.workspace_id)) visible.insert(reached);
  }
  return visible;
}

std::string mount_name(std::string_view space_name) {
  std::string out;
  bool gap = false;
  for (const char c : space_name) {
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if ((lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9')) {
      if (gap && !out.empty()) out.push_back('-');
      gap = false;
      out.push_back(lower);
    } else {
      gap = true;
    }
  }
  return out.empty() ? std::string("workspace") : out;
}

Result<WorkspaceGraph> graph_view(const AppState& state, const Principal& caller, std::string_view organisation_id) {
  if (caller.organisation_id() != organisation_id && !caller.acts_as_platform_admin())
    return std::unexpected(AppError::not_found("organisation"));
  auto graph = fresh_graph(state, organisation_id);
  if (!graph) return std::unexpected(std::move(graph.error()));
  const ReachGraph& g = **graph;
  auto visible = visible_spaces(state, caller, organisation_id, g);
  if (!visible) return std::unexpected(std::move(visible.error()));

  std::set<std::string, std::less<>> managed;
  const bool manages_all = caller.organisation_id() == organisation_id && caller.user.role != UserRole::Member &&
                           !caller.service_identity;
  if (!manages_all && caller.organisation_id() == organisation_id) {
    auto memberships = state.stores.workspaces->list_user_memberships(organisation_id, caller.user_id());
    if (!memberships) return std::unexpected(from_store(std::move(memberships.error())));
    for (const auto& m : *memberships)
      if (m.workspace_role == WorkspaceRole::Admin) managed.insert(m.workspace_id);
  }

  WorkspaceGraph out;
  std::uint32_t hidden = 0;
  std::vector<std::string> node_ids;
  for (const auto& [id, space] : g.spaces) {
    if (!visible->contains(id)) {
      if (live(space)) ++hidden;
      continue;
    }
    node_ids.push_back(id);
    out.nodes.push_back(WorkspaceGraphNode{
        .id = id,
        .name = space.name,
        .colour = space.colour.empty() ? std::nullopt : std::optional<std::string>(space.colour),
        .hidden_count = std::nullopt,
        .can_manage = manages_all || managed.contains(id)});
  }
  if (hidden > 0)
    out.nodes.push_back(WorkspaceGraphNode{.id = std::string(kHiddenSpace),
                                           .name = "",
                                           .colour = std::nullopt,
                                           .hidden_count = hidden,
                                           .can_manage = false});

  // Connections with one hidden end fold per pair of shown ends, active ones only.
  std::map<std::pair<std::string, std::string>, ReachRights> folded;
  for (const WorkspaceConnection& c : g.connections) {
    const bool from_seen = visible->contains(c.from_workspace_id);
    const bool to_seen = visible->contains(c.to_workspace_id);
    if (from_seen && to_seen) {
      out.edges.push_back(WorkspaceGraphEdge{.from = c.from_workspace_id,
                                             .to = c.to_workspace_id,
                                             .permission = c.permission,
                                             .state = c.state == ConnectionState::Active ? "active" : "requested",
                                             .requested_permission = c.requested_permission,
                                             .revision = c.revision});
      continue;
    }
    if ((!from_seen && !to_seen) || c.state != ConnectionState::Active) continue;
    auto& rights = folded[{from_seen ? c.from_workspace_id : std::string(kHiddenSpace),
                           to_seen ? c.to_workspace_id : std::string(kHiddenSpace)}];
    rights.read = rights.read || c.permission != ConnectionPermission::Write;
    rights.write = rights.write || c.permission != ConnectionPermission::Read;
  }
  for (const auto& [ends, rights] : folded)
    out.edges.push_back(WorkspaceGraphEdge{.from = ends.first,
                                           .to = ends.second,
                                           .permission = permission_of(rights.read, rights.write),
                                           .state = "active",
                                           .requested_permission = std::nullopt,
                                           .revision = std::nullopt});

  const ComputeReach compute = [&g](std::string_view id, ReachDirection direction) {
    return compute_reach(g, id, direction);
  };
  ReachEntries entries(node_ids, compute, *visible);
  while (auto entry = entries.next_reach_entry()) out.reach.push_back(std::move(*entry));
  return out;
}

Result<WorkspaceReach> space_reach_view(const AppState& state, const Principal& caller,
                                        std::string_view organisation_id, std::string_view workspace_id) {
  auto access = authorize_workspace(state, caller, organisation_id, workspace_id, WorkspaceAction::View);
  if (!access) return std::unexpected(std::move(access.error()));
  auto graph = fresh_graph(state, organisation_id);
  if (!graph) return std::unexpected(std::move(graph.error()));
  const ReachGraph& g = **graph;
  WorkspaceReach out;
  std::set<std::string, std::less<>> taken;
  for (const auto& [id, entry] : reach_list(g, workspace_id)) {
    ReachedWorkspace reached = reached_view(g, id, entry);
    const std::string base = mount_name(reached.workspace.name);
    std::string name = base;
    for (int n = 2; taken.contains(name); ++n) name = base + "-" + std::to_string(n);
    taken.insert(name);
    reached.mount_path = "/workspaces/" + name + "/";
    out.reaches.push_back(std::move(reached));
  }
  if (workspace_action_allowed(*access, WorkspaceAction::Manage)) {
    std::vector<ReachedWorkspace> by;
    for (const auto& [id, entry] : compute_reach(g, workspace_id, ReachDirection::ReachedBy))
      by.push_back(reached_view(g, id, entry));
    std::stable_sort(by.begin(), by.end(), [](const ReachedWorkspace& a, const ReachedWorkspace& b) {
      if (a.workspace.name != b.workspace.name) return a.workspace.name < b.workspace.name;
      return a.workspace.id < b.workspace.id;
    });
    out.reached_by = std::move(by);
  }
  return out;
}

Result<WorkspaceConnectionList> space_connections_view(const AppState& state, const Principal& caller,
                                                       std::string_view organisation_id,
                                                       std::string_view workspace_id) {
  if (auto access = authorize_workspace(state, caller, organisation_id, workspace_id, WorkspaceAction::View); !access)
    return std::unexpected(std::move(access.error()));
  auto graph = fresh_graph(state, organisation_id);
  if (!graph) return std::unexpected(std::move(graph.error()));
  const ReachGraph& g = **graph;
  const auto spaces = spaces_of(g);
  std::map<std::string, bool, std::less<>> administers;  // once per `to` space
  WorkspaceConnectionList out;
  for (const WorkspaceConnection& c : g.connections) {
    const bool outgoing = c.from_workspace_id == workspace_id;
    if (!outgoing && c.to_workspace_id != workspace_id) continue;
    bool can_approve = false;
    if (c.state == ConnectionState::Requested || c.requested_permission) {
      auto known = administers.find(c.to_workspace_id);
      if (known == administers.end())
        known = administers
                    .emplace(c.to_workspace_id, administers_space(state, caller, organisation_id, c.to_workspace_id))
                    .first;
      can_approve = known->second;
    }
    (outgoing ? out.outgoing : out.incoming).push_back(connection_view(c, spaces, can_approve));
  }
  const auto by_names = [](const WorkspaceConnectionView& a, const WorkspaceConnectionView& b) {
    if (a.from.name != b.from.name) return a.from.name < b.from.name;
    return a.to.name < b.to.name;
  };
  std::stable_sort(out.outgoing.begin(), out.outgoing.end(), by_names);
  std::stable_sort(out.incoming.begin(), out.incoming.end(), by_names);
  return out;
}

}  // namespace rux
