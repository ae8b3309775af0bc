#include "core/domain/reach/reach_graph.hpp"

#include <algorithm>
#include <deque>
#include <set>
#include <tuple>

#include "core/app_state.hpp"
#include "core/domain/spaces/space_list.hpp"

namespace rux {
namespace {

thread_local ReachGraphCache* current_cache = nullptr;

bool is_live(const WorkspaceRecord& w) { return w.status != WorkspaceStatus::Archived && !w.deletion; }

ReachRights rights_of(ConnectionPermission p) {
  return {p != ConnectionPermission::Write, p != ConnectionPermission::Read};
}

using Predecessors = std::map<std::string, std::string, std::less<>>;

// Breadth first from `start` over the edges that carry the right; each space is found
// once, by the first (shortest, then earliest in queue and edge order) path to it.
Predecessors search(const std::unordered_map<std::string, std::vector<ReachEdge>>& edges, std::string_view start,
                    bool want_read) {
  Predecessors found;
  std::deque<std::string> queue{std::string(start)};
  while (!queue.empty()) {
    const std::string at = std::move(queue.front());
    queue.pop_front();
    const auto it = edges.find(at);
    if (it == edges.end()) continue;
    for (const ReachEdge& e : it->second) {
      if (!(want_read ? e.read : e.write)) continue;
      if (e.space_id == start || found.contains(e.space_id)) continue;
      found.emplace(e.space_id, at);
      queue.push_back(e.space_id);
    }
  }
  return found;
}

std::vector<std::string> path_to(const Predecessors& found, std::string_view start, const std::string& space) {
  std::vector<std::string> path{space};
  for (std::string at = space; at != start;) {
    at = found.find(at)->second;
    path.push_back(at);
  }
  std::reverse(path.begin(), path.end());
  return path;
}

}  // namespace

std::shared_ptr<const ReachGraph> build_reach_graph(std::vector<store::WorkspaceConnection> connections,
                                                    std::span<const WorkspaceRecord> spaces) {
  auto graph = std::make_shared<ReachGraph>();
  for (const WorkspaceRecord& w : spaces) graph->spaces.insert_or_assign(w.id, w);
  std::erase_if(connections, [&](const store::WorkspaceConnection& c) {
    return !graph->spaces.contains(c.from_workspace_id) || !graph->spaces.contains(c.to_workspace_id);
  });
  graph->connections = std::move(connections);
  for (const auto& c : graph->connections) {
    if (c.state != store::ConnectionState::Active || c.from_workspace_id == c.to_workspace_id) continue;
    if (!is_live(graph->spaces.find(c.from_workspace_id)->second) ||
        !is_live(graph->spaces.find(c.to_workspace_id)->second))
      continue;
    const ReachRights r = rights_of(c.permission);
    graph->outgoing[c.from_workspace_id].push_back({c.to_workspace_id, r.read, r.write});
    graph->incoming[c.to_workspace_id].push_back({c.from_workspace_id, r.read, r.write});
  }
  return graph;
}

std::shared_ptr<const ReachGraph> ReachGraphCache::find(std::string_view organisation_id) const {
  std::lock_guard lock(mutex_);
  const auto it = graphs_.find(organisation_id);
  return it == graphs_.end() ? nullptr : it->second;
}

void ReachGraphCache::put(std::string_view organisation_id, std::shared_ptr<const ReachGraph> graph) {
  std::lock_guard lock(mutex_);
  graphs_.insert_or_assign(std::string(organisation_id), std::move(graph));
}

ReachGraphCacheScope::ReachGraphCacheScope() : outer_(std::exchange(current_cache, &cache_)) {}
ReachGraphCacheScope::~ReachGraphCacheScope() { current_cache = outer_; }

Result<std::shared_ptr<const ReachGraph>> load_reach_graph(const AppState& state, std::string_view organisation_id) {
  ReachGraphCache* cache = current_cache;
  if (cache != nullptr)
    if (auto cached = cache->find(organisation_id)) return cached;
  auto connections = state.stores.workspace_graph->list_connections(organisation_id);
  if (!connections) return std::unexpected(store::store_error_to_app_error(std::move(connections.error())));
  auto spaces = list_organisation_workspaces(state, organisation_id);
  if (!spaces) return std::unexpected(std::move(spaces.error()));
  auto graph = build_reach_graph(std::move(*connections), *spaces);
  if (cache != nullptr) cache->put(organisation_id, graph);
  return graph;
}

ReachTable compute_reach(const ReachGraph& graph, std::string_view space_id, ReachDirection direction) {
  const auto& edges = direction == ReachDirection::Reaches ? graph.outgoing : graph.incoming;
  ReachTable out;
  const Predecessors by_read = search(edges, space_id, true);
  for (const auto& [space, from] : by_read) {
    ReachEntry& e = out[space];
    e.read = true;
    e.paths.push_back(path_to(by_read, space_id, space));
  }
  const Predecessors by_write = search(edges, space_id, false);
  for (const auto& [space, from] : by_write) {
    ReachEntry& e = out[space];
    e.write = true;
    auto path = path_to(by_write, space_id, space);
    if (e.paths.empty() || e.paths.front() != path) e.paths.push_back(std::move(path));
  }
  if (direction == ReachDirection::ReachedBy)
    for (auto& [space, entry] : out)
      for (auto& path : entry.paths) std::reverse(path.begin(), path.end());
  return out;
}

std::shared_ptr<const ReachRightsTable> reach_of(const ReachGraph& graph, std::string_view space_id) {
  std::lock_guard lock(graph.memo_mutex);
  if (const auto it = graph.memo.find(space_id); it != graph.memo.end()) return it->second;
  auto rights = std::make_shared<ReachRightsTable>();
  for (const auto& [space, entry] : compute_reach(graph, space_id, ReachDirection::Reaches))
    rights->emplace(space, ReachRights{entry.read, entry.write});
  graph.memo.emplace(std::string(space_id), rights);
  return rights;
}

std::vector<std::pair<std::string, ReachEntry>> reach_list(const ReachGraph& graph, std::string_view space_id) {
  auto table = compute_reach(graph, space_id, ReachDirection::Reaches);
  std::vector<std::pair<std::string, ReachEntry>> out(std::make_move_iterator(table.begin()),
                                                      std::make_move_iterator(table.end()));
  const auto order = [&](const std::pair<std::string, ReachEntry>& e) {
    std::size_t shortest = SIZE_MAX;
    for (const auto& p : e.second.paths) shortest = std::min(shortest, p.size());
    const auto it = graph.spaces.find(e.first);
    return std::tuple(shortest, it == graph.spaces.end() ? std::string_view() : std::string_view(it->second.name),
                      std::string_view(e.first));
  };
  std::stable_sort(out.begin(), out.end(), [&](const auto& a, const auto& b) { return order(a) < order(b); });
  return out;
}

}  // namespace rux
