// The reach graph of an organisation: its active connections between live spaces, and
// what each space reaches through chains of them.
//
//   load_reach_graph  the graph of an organisation, built once per request scope
//   compute_reach     one space's reach (or what reaches it), with the paths that give it
//   reach_of          the rights alone, computed once per graph and space
//   reach_list        the reach nearest first
//
// Reach is transitive but each right travels alone: a chain gives read only when every
// link of it gives read, write only when every link gives write, so `read_write` then
// `write` gives write only. A `requested` connection, one from a space to itself, and one
// touching an archived or deleted space give nothing. The start is never in its own
// reach, so cycles end.
//
// A graph is a snapshot and never changes; the cache that holds it lives as long as the
// scope that opened it (a request, an agent turn), so nothing needs invalidating.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/app_error.hpp"
#include "core/store/workspace_graph_store.hpp"
#include "records/workspace_record.hpp"

namespace rux {

struct AppState;

enum class ReachDirection { Reaches, ReachedBy };

// What a space reaches of one other space (or is reached by): one or two paths, each
// from the reaching space to the reached one, both included, and the two rights.
struct ReachEntry {
  std::vector<std::vector<std::string>> paths;
  bool read = false;
  bool write = false;
  friend bool operator==(const ReachEntry&, const ReachEntry&) = default;
};

// One space's reach in one direction, by the other space's id.
using ReachTable = std::map<std::string, ReachEntry>;

struct ReachRights {
  bool read = false;
  bool write = false;
  friend bool operator==(const ReachRights&, const ReachRights&) = default;
};
using ReachRightsTable = std::map<std::string, ReachRights, std::less<>>;

struct ReachEdge {
  std::string space_id;  // the other end
  bool read = false;
  bool write = false;
};

struct ReachGraph {
  // Every connection whose two ends are spaces of the organisation, in store order.
  std::vector<store::WorkspaceConnection> connections;
  std::map<std::string, WorkspaceRecord, std::less<>> spaces;
  std::unordered_map<std::string, std::vector<ReachEdge>> outgoing;
  std::unordered_map<std::string, std::vector<ReachEdge>> incoming;

  // The memo of reach_of; concurrent askers of one graph wait for each other.
  mutable std::mutex memo_mutex;
  mutable std::map<std::string, std::shared_ptr<const ReachRightsTable>, std::less<>> memo;
};

// Pure: the graph of these connections and spaces (of one id, the last record wins).
[[nodiscard]] std::shared_ptr<const ReachGraph> build_reach_graph(std::vector<store::WorkspaceConnection> connections,
                                                                  std::span<const WorkspaceRecord> spaces);

// The cache of graphs of one scope, by organisation id.
class ReachGraphCache {
 public:
  [[nodiscard]] std::shared_ptr<const ReachGraph> find(std::string_view organisation_id) const;
  void put(std::string_view organisation_id, std::shared_ptr<const ReachGraph> graph);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<const ReachGraph>, std::less<>> graphs_;
};

// Opens a fresh cache on this thread for its lifetime, and puts back the one it hid.
class ReachGraphCacheScope {
 public:
  ReachGraphCacheScope();
  ~ReachGraphCacheScope();
  ReachGraphCacheScope(const ReachGraphCacheScope&) = delete;
  ReachGraphCacheScope& operator=(const ReachGraphCacheScope&) = delete;

 private:
  ReachGraphCache cache_;
  ReachGraphCache* outer_;
};

// Blocking: two store reads unless this scope's cache has the organisation's graph.
// Without a scope the graph is built anew on every call.
[[nodiscard]] Result<std::shared_ptr<const ReachGraph>> load_reach_graph(const AppState& state,
                                                                         std::string_view organisation_id);

[[nodiscard]] ReachTable compute_reach(const ReachGraph& graph, std::string_view space_id, ReachDirection direction);

// The rights of compute_reach in the `Reaches` direction, memoised on the graph.
[[nodiscard]] std::shared_ptr<const ReachRightsTable> reach_of(const ReachGraph& graph, std::string_view space_id);

// Ascending by the length of the entry's shortest path, then the reached space's name
// (empty for a space without a record), then its id, bytes compared.
[[nodiscard]] std::vector<std::pair<std::string, ReachEntry>> reach_list(const ReachGraph& graph,
                                                                         std::string_view space_id);

}  // namespace rux
