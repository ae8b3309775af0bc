// Sleeper: the monotonic time and the sleep of the short waits a request may take
// (the store-read retry waits 100 ms, then 400 ms). Code that waits asks the Sleeper
// it was given, so tests run such waits on a fake that only moves its own time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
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
  // Blocking: waits on `cv` until `done()` holds or now() reaches `deadline`, whichever
  // comes first, and answers done(). `lock` holds the mutex that guards what `done`
  // reads, on entry and on return. This form wakes at least every 2 ms to look at now(),
  // so that a test moving a fake time ends the wait; the system sleeper waits exactly.
  virtual bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                          std::chrono::steady_clock::time_point deadline, const std::function<bool()>& done) const;
};

// The machine's steady clock and a real sleep of the calling thread.
class SystemSleeper final : public Sleeper {
 public:
  [[nodiscard]] std::chrono::steady_clock::time_point now() const override;
  void sleep_for(std::chrono::nanoseconds wait) const override;
  bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                  std::chrono::steady_clock::time_point deadline, const std::function<bool()>& done) const override;
  static std::shared_ptr<const Sleeper> shared();
};

// A sleeper whose time moves only when it "sleeps" or a test moves it; it remembers
// every wait it was asked for. A wait_until returns once its condition holds or a test
// (or another thread's sleep) has moved the time past its deadline.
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
