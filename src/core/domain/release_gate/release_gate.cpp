#include "core/domain/release_gate/release_gate.hpp"

#include <algorithm>

#include "core/app_state.hpp"
#include "core/store/people_extra_store.hpp"

namespace rux {
namespace {

std::optional<bool> release_gate_cached(const ReleaseGateCache& cache, std::chrono::steady_clock::time_point now) {
  const auto entry = cache.read();
  if (!entry) return std::nullopt;
  const auto whole_seconds = std::chrono::duration_cast<std::chrono::seconds>(now - entry->at);
  if (whole_seconds.count() >= kReleaseGateCacheSeconds) return std::nullopt;
  return entry->open;
}

}  // namespace

std::vector<ReleaseGateReason> release_gate_open_at(const std::vector<ServiceInstance>& instances,
                                                    const std::vector<ReleaseLevel>& levels, Timestamp now) {
  std::vector<ReleaseGateReason> reasons;
  const auto first = std::find_if(levels.begin(), levels.end(), [](const ReleaseLevel& l) { return l.level >= 1; });
  if (first == levels.end() || !first->since) {
    reasons.push_back(ReleaseGateReason{ReleaseGateReason::Kind::StartUnknown, std::nullopt, ServiceKind::Api, {}, {}});
  } else {
    Timestamp earliest = *first->since;
    for (auto it = first + 1; it != levels.end(); ++it)
      if (it->level >= 1 && it->since) earliest = std::min(earliest, *it->since);
    const Timestamp open_at = earliest.plus_seconds(kReleaseRolloutSeconds);
    if (now < open_at)
      reasons.push_back(ReleaseGateReason{ReleaseGateReason::Kind::RolloutRunning, open_at, ServiceKind::Api, {}, {}});
  }
  for (const ServiceInstance& instance : instances) {
    if (instance.level >= 1) continue;
    reasons.push_back(ReleaseGateReason{ReleaseGateReason::Kind::UnsupportedInstance, std::nullopt, instance.service,
                                        instance.instance_id, instance.label});
  }
  return reasons;
}

Result<bool> release_gate_status(const AppState& state) {
  if (!state.config->features.conversations_people) return false;
  if (const auto cached = release_gate_cached(*state.release_gate, state.sleeper->now())) return *cached;

  // Nothing writes the registry on the desktop; a state without it reads both lists
  // empty, which keeps the gate closed.
  std::vector<ServiceInstance> instances;
  std::vector<ReleaseLevel> levels;
  if (const auto& registry = state.stores.people_extra) {
    auto listed = registry->list_service_instances();
    if (!listed) return std::unexpected(store::store_error_to_app_error(std::move(listed.error())));
    auto released = registry->list_release_levels();
    if (!released) return std::unexpected(store::store_error_to_app_error(std::move(released.error())));
    instances = std::move(*listed);
    levels = std::move(*released);
  }
  const bool open = release_gate_open_at(instances, levels, state.clock->now()).empty();
  state.release_gate->write({.at = state.sleeper->now(), .open = open});
  return open;
}

Result<bool> release_gate_if_enabled(const AppState& state) {
  const FeatureSwitches& features = state.config->features;
  if (!features.conversations_mirror || !features.conversations_channels) return false;
  return release_gate_status(state);
}

}  // namespace rux
