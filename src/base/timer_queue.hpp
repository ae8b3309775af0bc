// TimerQueue: runs short tasks at given instants on one thread of its own.
//
// Deferred answers are completed by what they wait for or by a timer: the request time
// limit, long polls. Nearly every such timer is cancelled long before it is due (a
// request answers in microseconds, its limit is a minute), so scheduling and cancelling
// are what must be cheap. Each thread that schedules gets a timer wheel of its own,
// behind a lock that only it and the timer thread take: scheduling links a node into
// a slot, cancelling unlinks it, both in constant time, with no lock shared between the
// network threads and no allocation once the thread's free nodes are warm. The timer
// thread turns every wheel one tick at a time (`kTick`) while any task waits, and sleeps
// until the next schedule once none has waited for a while.
//
// Tasks run on the timer thread, never before their deadline and at most about a tick
// after it, and must be quick (complete an answer, post work elsewhere); a slow task
// delays every later deadline. Deadlines are read from the steady clock (or from the
// Sleeper a test hands in, whose time moves only when the test moves it): timers
// measure elapsed time, not the time of day.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace rux {

class Sleeper;

class TimerQueue {
 public:
  using Deadline = std::chrono::steady_clock::time_point;
  static constexpr std::chrono::milliseconds kTick{2};

  struct Node;
  // A scheduled task. Stays valid after the task ran or was cancelled: cancelling then
  // answers false.
  struct Id {
    Node* node = nullptr;
    std::uint64_t generation = 0;
  };

  TimerQueue();
  // Deadlines on `time`'s monotonic clock; the timer thread still turns on the machine's
  // tick, so moving a manual time runs what became due within about a tick.
  explicit TimerQueue(std::shared_ptr<const Sleeper> time);
  ~TimerQueue();  // stops
  TimerQueue(const TimerQueue&) = delete;
  TimerQueue& operator=(const TimerQueue&) = delete;

  // Runs `task` once `delay` has passed, unless cancelled first.
  Id schedule_after(std::chrono::nanoseconds delay, std::function<void()> task);
  // True when the task was still waiting and now never runs; false once it has run,
  // is running or was cancelled already.
  bool cancel(Id id);
  // Drops every waiting task and joins the timer thread. Idempotent; a task scheduled
  // afterwards never runs.
  void stop();

  struct Wheel;

 private:
  Wheel& wheel_of_this_thread();
  void run();
  [[nodiscard]] Deadline now() const;

  const std::shared_ptr<const Sleeper> time_;  // none: the steady clock

  const std::uint64_t serial_;  // tells this queue from one made later at the same address
  std::mutex mu_;               // the list of wheels, and the timer thread's sleep
  std::condition_variable changed_;
  std::vector<std::unique_ptr<Wheel>> wheels_;
  std::atomic<std::size_t> waiting_{0};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> sleeping_{false};  // the timer thread waits for a schedule
  std::thread thread_;
};

}  // namespace rux
