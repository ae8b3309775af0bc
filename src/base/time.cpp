#include "base/time.hpp"

#include <ctime>

namespace rux {

Timestamp SystemClock::now() const {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return Timestamp{static_cast<std::int64_t>(ts.tv_sec), static_cast<std::uint32_t>(ts.tv_nsec)};
}

std::shared_ptr<const Clock> SystemClock::shared() {
  static const auto clock = std::make_shared<const SystemClock>();
  return clock;
}

}  // namespace rux
