#include "core/domain/reach/reach_view.hpp"

namespace rux {

ConnectionPermission permission_of(bool read, bool write) {
  if (read && write) return ConnectionPermission::ReadWrite;
  return write ? ConnectionPermission::Write : ConnectionPermission::Read;
}

std::vector<GraphReached> reached_groups(const ReachTable& reach, const VisibleSpaces& visible) {
  std::vector<GraphReached> out;
  bool hidden_read = false;
  bool hidden_write = false;
  for (const auto& [space_id, entry] : reach) {
    if (!visible.contains(space_id)) {
      hidden_read = hidden_read || entry.read;
      hidden_write = hidden_write || entry.write;
      continue;
    }
    GraphReached& reached = out.emplace_back();
    reached.workspace_id = space_id;
    reached.permission = permission_of(entry.read, entry.write);
    reached.paths.reserve(entry.paths.size());
    for (const auto& path : entry.paths) {
      auto& shown = reached.paths.emplace_back();
      shown.reserve(path.size());
      for (const auto& step : path) shown.push_back(visible.contains(step) ? step : std::string(kHiddenSpace));
    }
  }
  if (hidden_read || hidden_write)
    out.push_back(GraphReached{std::string(kHiddenSpace), permission_of(hidden_read, hidden_write), {}});
  return out;
}

std::optional<WorkspaceGraphReach> ReachEntries::next_reach_entry() {
  while (next_ < space_ids_.size()) {
    const std::string& space_id = space_ids_[next_++];
    if (space_id == kHiddenSpace) continue;
    return WorkspaceGraphReach{space_id, reached_groups(compute_(space_id, ReachDirection::Reaches), visible_),
                               reached_groups(compute_(space_id, ReachDirection::ReachedBy), visible_)};
  }
  return std::nullopt;
}

}  // namespace rux
