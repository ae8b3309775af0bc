// The running service instances and the release levels that the release gate reads.
// Held in memory only, so they have no stored JSON form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/time.hpp"

namespace rux {

// Declaration order is the order of their texts.
enum class ServiceKind { Api, Jobs, Sandbox };

[[nodiscard]] constexpr std::string_view service_kind_text(ServiceKind kind) {
  switch (kind) {
    case ServiceKind::Api:
      return "rux-api";
    case ServiceKind::Jobs:
      return "rux-jobs";
    case ServiceKind::Sandbox:
      return "rux-sandbox";
  }
  return "";
}

struct ServiceInstance {
  ServiceKind service = ServiceKind::Api;
  std::string instance_id;
  std::string label;
  std::int32_t level = 0;  // below 1: the instance still blocks a rollout
  Timestamp started_at;
  Timestamp seen_at;

  friend bool operator==(const ServiceInstance&, const ServiceInstance&) = default;
};

struct ReleaseLevel {
  std::int32_t level = 0;
  std::string label;
  std::optional<Timestamp> since;

  friend bool operator==(const ReleaseLevel&, const ReleaseLevel&) = default;
};

}  // namespace rux
