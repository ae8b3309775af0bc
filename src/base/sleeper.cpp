#include "base/sleeper.hpp"

#include <algorithm>
#include <thread>

namespace rux {

std::chrono::steady_clock::time_point SystemSleeper::now() const { return std::chrono::steady_clock::now(); }

void SystemSleeper::sleep_for(std::chrono::nanoseconds wait) const { std::this_thread::sleep_for(wait); }

bool SystemSleeper::wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                               std::chrono::steady_clock::time_point deadline,
                               const std::function<bool()>& done) const {
  return cv.wait_until(lock, deadline, done);
}

bool Sleeper::wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                         std::chrono::steady_clock::time_point deadline, const std::function<bool()>& done) const {
  constexpr std::chrono::milliseconds kLook{2};
  for (;;) {
    if (done()) return true;
    const auto now = this->now();
    if (now >= deadline) return false;
    cv.wait_for(lock, std::min<std::chrono::nanoseconds>(deadline - now, kLook));
  }
}

std::shared_ptr<const Sleeper> SystemSleeper::shared() {
  static const auto sleeper = std::make_shared<const SystemSleeper>();
  return sleeper;
}

}  // namespace rux
