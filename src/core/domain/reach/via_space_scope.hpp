// The via-space scope: the space a request acts for when it reaches into another space
// that its own space is connected to. The request layer installs it from the
// `rux-via-space` header for as long as the handler runs, so the reach check deep in the
// domain knows it without every handler passing it along. Agent turns, change-set
// applies and flow activation open the same scope around their own work.
//
// The scope belongs to the thread that runs the work (handlers are synchronous): work
// handed to another thread or a job does not see it unless that work opens its own.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace rux {

struct ViaSpaceScope {
  std::string space_id;
  // When true, a write-only reach gives no drop-box reading; requests never set it.
  bool no_drop_box_reads = false;
};

namespace detail {
inline thread_local std::optional<ViaSpaceScope> current_via_space_slot;
}  // namespace detail

// A copy of the scope in force on this thread, or nothing outside every scope.
[[nodiscard]] inline std::optional<ViaSpaceScope> current_via_space() { return detail::current_via_space_slot; }

// Installs a scope for its own lifetime and puts back the one it hid when it ends, so
// scopes nest. Given nothing, it leaves the slot as it is.
class ViaSpaceScopeGuard {
 public:
  explicit ViaSpaceScopeGuard(std::optional<ViaSpaceScope> scope) : active_(scope.has_value()) {
    if (active_) outer_ = std::exchange(detail::current_via_space_slot, std::move(scope));
  }
  ~ViaSpaceScopeGuard() {
    if (active_) detail::current_via_space_slot = std::move(outer_);
  }
  ViaSpaceScopeGuard(const ViaSpaceScopeGuard&) = delete;
  ViaSpaceScopeGuard& operator=(const ViaSpaceScopeGuard&) = delete;

 private:
  bool active_;
  std::optional<ViaSpaceScope> outer_;
};

}  // namespace rux
