// The release gate: may the features built on conversations with several people be
// used now? One answer for the whole installation, asked at the start of many
// requests, turns and jobs, each caller refusing in its own words when it is false.
//
//   switch `conversations_people` off      -> false; the cache and the store untouched
//   a cached answer under 30 whole seconds -> that answer
//   otherwise                              -> read the service instances and the release
//                                             levels, apply the rollout rule, cache it
//
// The rollout rule (release_gate_open_at) opens the gate 1800 seconds after the
// earliest start among the release levels numbered 1 or more (the lowest such level
// must carry a start), as long as no running instance declares a level of 0 or below.
// The cache reads the state's monotonic clock (`sleeper`), so a change in the store is
// seen once the cached answer is 30 seconds old, and not before.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/app_error.hpp"
#include "base/time.hpp"
#include "records/service_instance.hpp"

namespace rux {

struct AppState;

inline constexpr std::int64_t kReleaseRolloutSeconds = 1800;
inline constexpr std::int64_t kReleaseGateCacheSeconds = 30;

// Why the gate stays closed.
struct ReleaseGateReason {
  enum class Kind { StartUnknown, RolloutRunning, UnsupportedInstance };
  Kind kind = Kind::StartUnknown;
  std::optional<Timestamp> until;  // RolloutRunning: the instant it opens
  ServiceKind service = ServiceKind::Api;  // UnsupportedInstance: which one
  std::string instance_id;
  std::string label;

  friend bool operator==(const ReleaseGateReason&, const ReleaseGateReason&) = default;
};

// The reasons the gate is closed at `now`; empty means open. `levels` in ascending
// order, `instances` live ones, both as the store lists them. A level after the first
// positive one that carries no start takes no part in the earliest start.
[[nodiscard]] std::vector<ReleaseGateReason> release_gate_open_at(const std::vector<ServiceInstance>& instances,
                                                                  const std::vector<ReleaseLevel>& levels,
                                                                  Timestamp now);

// True when the features may be used now; a failed read is answered as the store error
// mapping answers it and caches nothing. Blocking: at most two store reads.
[[nodiscard]] Result<bool> release_gate_status(const AppState& state);

// The chat-mirror gate: false unless the `conversations_mirror` and
// `conversations_channels` switches are on; then release_gate_status.
[[nodiscard]] Result<bool> release_gate_if_enabled(const AppState& state);

}  // namespace rux
