#include "base/sleeper.hpp"

#include <thread>

namespace rux {

std::chrono::steady_clock::time_point SystemSleeper::now() const { return std::chrono::steady_clock::now(); }

void SystemSleeper::sleep_for(std::chrono::nanoseconds wait) const { std::this_thread::sleep_for(wait); }

std::shared_ptr<const Sleeper> SystemSleeper::shared() {
  static const auto sleeper = std::make_shared<const SystemSleeper>();
  return sleeper;
}

}  // namespace rux
