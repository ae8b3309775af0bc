// The `reach` part of the space graph view, for one viewer: for each space of the
// view, what it reaches and what reaches it, with every space the viewer may not see
// folded into one last "hidden" entry that holds the union of their permissions. The
// viewer sees each visible space by name with all its paths; a space they may not see
// shows as "hidden" on a path and is never named.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/domain/reach/reach_graph.hpp"
#include "records/enums.hpp"

namespace rux {

// The name of the folded node, in the view's list of spaces and on paths.
inline constexpr std::string_view kHiddenSpace = "hidden";

using VisibleSpaces = std::set<std::string, std::less<>>;

struct GraphReached {
  std::string workspace_id;  // or "hidden"
  ConnectionPermission permission = ConnectionPermission::Read;
  std::vector<std::vector<std::string>> paths;  // empty for "hidden"
  friend bool operator==(const GraphReached&, const GraphReached&) = default;
};

struct WorkspaceGraphReach {
  std::string workspace_id;
  std::vector<GraphReached> reaches;
  std::vector<GraphReached> reached_by;
  friend bool operator==(const WorkspaceGraphReach&, const WorkspaceGraphReach&) = default;
};

// read_write with both rights, read or write with one, read with neither.
[[nodiscard]] ConnectionPermission permission_of(bool read, bool write);

// The visible entries in id order, then the "hidden" entry when any invisible space
// holds a right.
[[nodiscard]] std::vector<GraphReached> reached_groups(const ReachTable& reach, const VisibleSpaces& visible);

// The reach computation of the space graph, for one space and direction.
using ComputeReach = std::function<ReachTable(std::string_view space_id, ReachDirection direction)>;

class ReachEntries {
 public:
  // All three must outlive the walk.
  ReachEntries(std::span<const std::string> space_ids, const ComputeReach& compute, const VisibleSpaces& visible)
      : space_ids_(space_ids), compute_(compute), visible_(visible) {}

  // The entry of the next space of the list, skipping "hidden"; none at the end.
  [[nodiscard]] std::optional<WorkspaceGraphReach> next_reach_entry();

 private:
  std::span<const std::string> space_ids_;
  const ComputeReach& compute_;
  const VisibleSpaces& visible_;
  std::size_t next_ = 0;
};

}  // namespace rux
