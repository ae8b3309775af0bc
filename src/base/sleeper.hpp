// Sleeper: the monotonic time and the sleep of the short waits a request may take
// (the store-read retry waits 100 ms, then 400 ms). Code that waits asks the Sleeper
// it was given, so tests run such waits on a fake that only moves its own time.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

namespace rux {

class Sleeper {
 public:
  virtual ~Sleeper() = default;
  // A monotonic instant: only differences mean anything.
  [[nodiscard]] virtual std::chrono::steady_clock::time_point now() const = 0;
  // Blocking: returns after `wait` has passed.
  virtual void sleep_for(std::chrono::nanoseconds wait) const = 0;
};

// The machine's steady clock and a real sleep of the calling thread.
class SystemSleeper final : public Sleeper {
 public:
  [[nodiscard]] std::chrono::steady_clock::time_point now() const override;
  void sleep_for(std::chrono::nanoseconds wait) const override;
  static std::shared_ptr<const Sleeper> shared();
};

// A sleeper whose time moves only when it "sleeps" or a test moves it; it remembers
// every wait it was asked for.
class ManualSleeper final : public Sleeper {
 public:
  [[nodiscard]] std::chrono::steady_clock::time_point now() const override {
    std::lock_guard lock(mu_);
    return now_;
  }
  void sleep_for(std::chrono::nanoseconds wait) const override {
    std::lock_guard lock(mu_);
    now_ += wait;
    waits_.push_back(wait);
  }
  void advance(std::chrono::nanoseconds by) {
    std::lock_guard lock(mu_);
    now_ += by;
  }
  [[nodiscard]] std::vector<std::chrono::nanoseconds> waits() const {
    std::lock_guard lock(mu_);
    return waits_;
  }

 private:
  mutable std::mutex mu_;
  mutable std::chrono::steady_clock::time_point now_{};
  mutable std::vector<std::chrono::nanoseconds> waits_;
};

}  // namespace rux
