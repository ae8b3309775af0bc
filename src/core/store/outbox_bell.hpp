// OutboxBell: how the relay hears that a write committed new outbox events, so it can
// pass them on at once instead of at its next period. The store rings it after the
// commit, outside its own lock; ringing only counts and wakes, so it never waits on
// the relay.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>

#include "base/sleeper.hpp"

namespace rux::store {

class OutboxBell {
 public:
  void ring() {
    std::lock_guard lock(mu_);
    ++rings_;
    cv_.notify_all();
  }

  [[nodiscard]] std::uint64_t rings() const {
    std::lock_guard lock(mu_);
    return rings_;
  }

  // Blocking: waits on the sleeper's time until the bell has rung more than `seen`
  // times, `stop` is requested or `deadline` passes; answers the count of rings then.
  std::uint64_t wait(const Sleeper& sleeper, std::uint64_t seen, std::chrono::steady_clock::time_point deadline,
                     const std::stop_token& stop) {
    std::stop_callback wake(stop, [this] {
      std::lock_guard lock(mu_);
      cv_.notify_all();
    });
    std::unique_lock lock(mu_);
    sleeper.wait_until(lock, cv_, deadline, [&] { return rings_ != seen || stop.stop_requested(); });
    return rings_;
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::uint64_t rings_ = 0;
};

}  // namespace rux::store
