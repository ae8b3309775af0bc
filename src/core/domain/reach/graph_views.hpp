// What the connections between spaces give, as the people of an organisation may see it.
//
//   graph_view             every space the caller sees, the connections between them and
//                          what each reaches; every other live space is folded into one
//                          node "hidden", whose connections show only as active ones
//                          with their permissions joined.
//   space_reach_view       what one space reaches (nearest first, each with the folder
//                          its files take in a sandbox), and for its admins what reaches it.
//   space_connections_view one space's own connections and those to it.
//
// Each loads the organisation's graph afresh, whatever the request loaded before.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"
#include "base/record_codec.hpp"
#include "core/domain/reach/connection_view.hpp"
#include "core/domain/reach/reach_view.hpp"

namespace rux {

struct AppState;
struct Principal;

// How many reached spaces search, agents and sandboxes take in; `reaches` lists all.
inline constexpr std::uint32_t kWorkspaceReachLimit = 25;

// The caller passes the administration check of the space: its admins and the
// organisation's owners and admins; nobody administers an archived space.
[[nodiscard]] bool administers_space(const AppState& state, const Principal& caller, std::string_view organisation_id,
                                     std::string_view workspace_id);

// The spaces the caller may see: every live space for the organisation's owners and
// admins, else their own live spaces and every space those reach.
[[nodiscard]] Result<VisibleSpaces> visible_spaces(const AppState& state, const Principal& caller,
                                                   std::string_view organisation_id, const ReachGraph& graph);

constexpr auto describe(codec::Tag<GraphReached>) {
  using V = GraphReached;
  using codec::field;
  return codec::record("GraphReached", field("workspace_id", &V::workspace_id), field("permission", &V::permission),
                       field("paths", &V::paths));
}
constexpr auto describe(codec::Tag<WorkspaceGraphReach>) {
  using V = WorkspaceGraphReach;
  using codec::field;
  return codec::record("WorkspaceGraphReach", field("workspace_id", &V::workspace_id),
                       field("reaches", &V::reaches), field("reached_by", &V::reached_by));
}

struct WorkspaceGraphNode {
  std::string id;  // or "hidden"
  std::string name;
  std::optional<std::string> colour;
  std::optional<std::uint32_t> hidden_count;
  bool can_manage = false;
  friend bool operator==(const WorkspaceGraphNode&, const WorkspaceGraphNode&) = default;
};
constexpr auto describe(codec::Tag<WorkspaceGraphNode>) {
  using V = WorkspaceGraphNode;
  using codec::field;
  return codec::record("WorkspaceGraphNode", field("id", &V::id), field("name", &V::name),
                       field("colour", &V::colour).omit_if_none(), field("hidden_count", &V::hidden_count).omit_if_none(),
                       field("can_manage", &V::can_manage));
}

struct WorkspaceGraphEdge {
  std::string from;
  std::string to;
  ConnectionPermission permission = ConnectionPermission::Read;
  std::string state;
  std::optional<ConnectionPermission> requested_permission;
  std::optional<std::int64_t> revision;  // only between two visible spaces
  friend bool operator==(const WorkspaceGraphEdge&, const WorkspaceGraphEdge&) = default;
};
constexpr auto describe(codec::Tag<WorkspaceGraphEdge>) {
  using V = WorkspaceGraphEdge;
  using codec::field;
  return codec::record("WorkspaceGraphEdge", field("from", &V::from), field("to", &V::to),
                       field("permission", &V::permission), field("state", &V::state),
                       field("requested_permission", &V::requested_permission).omit_if_none(),
                       field("revision", &V::revision).omit_if_none());
}

struct WorkspaceGraph {
  std::vector<WorkspaceGraphNode> nodes;
  std::vector<WorkspaceGraphEdge> edges;
  std::vector<WorkspaceGraphReach> reach;
  friend bool operator==(const WorkspaceGraph&, const WorkspaceGraph&) = default;
};
constexpr auto describe(codec::Tag<WorkspaceGraph>) {
  using V = WorkspaceGraph;
  using codec::field;
  return codec::record("WorkspaceGraph", field("nodes", &V::nodes), field("edges", &V::edges),
                       field("reach", &V::reach));
}

struct ReachedWorkspace {
  WorkspaceRef workspace;
  ConnectionPermission permission = ConnectionPermission::Read;
  std::vector<std::vector<WorkspaceRef>> paths;
  std::optional<std::string> mount_path;  // only in `reaches`
  friend bool operator==(const ReachedWorkspace&, const ReachedWorkspace&) = default;
};
constexpr auto describe(codec::Tag<ReachedWorkspace>) {
  using V = ReachedWorkspace;
  using codec::field;
  return codec::record("ReachedWorkspace", field("workspace", &V::workspace), field("permission", &V::permission),
                       field("paths", &V::paths), field("mount_path", &V::mount_path).omit_if_none());
}

struct WorkspaceReach {
  std::vector<ReachedWorkspace> reaches;
  std::optional<std::vector<ReachedWorkspace>> reached_by;  // only for the space's admins
  std::uint32_t limit = kWorkspaceReachLimit;
  friend bool operator==(const WorkspaceReach&, const WorkspaceReach&) = default;
};
constexpr auto describe(codec::Tag<WorkspaceReach>) {
  using V = WorkspaceReach;
  using codec::field;
  return codec::record("WorkspaceReach", field("reaches", &V::reaches),
                       field("reached_by", &V::reached_by).omit_if_none(), field("limit", &V::limit));
}

struct WorkspaceConnectionList {
  std::vector<WorkspaceConnectionView> outgoing;
  std::vector<WorkspaceConnectionView> incoming;
  friend bool operator==(const WorkspaceConnectionList&, const WorkspaceConnectionList&) = default;
};
constexpr auto describe(codec::Tag<WorkspaceConnectionList>) {
  using V = WorkspaceConnectionList;
  using codec::field;
  return codec::record("WorkspaceConnectionList", field("outgoing", &V::outgoing), field("incoming", &V::incoming));
}

// "research", "research-2", ...: lower-case ASCII letters and digits, every other run
// one "-", none at either end; "workspace" when nothing is left.
[[nodiscard]] std::string mount_name(std::string_view space_name);

// Blocking, each of them.
[[nodiscard]] Result<WorkspaceGraph> graph_view(const AppState& state, const Principal& caller,
                                                std::string_view organisation_id);
[[nodiscard]] Result<WorkspaceReach> space_reach_view(const AppState& state, const Principal& caller,
                                                      std::string_view organisation_id,
                                                      std::string_view workspace_id);
[[nodiscard]] Result<WorkspaceConnectionList> space_connections_view(const AppState& state, const Principal& caller,
                                                                     std::string_view organisation_id,
                                                                     std::string_view workspace_id);

}  // namespace rux
