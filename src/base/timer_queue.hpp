// TimerQueue: runs short tasks at given instants on one thread of its own.
//
// Deferred answers are completed by what they wait for or by a timer: the request time
// limit, long polls. One thread with a queue ordered by deadline serves them all, so a
// waiting request holds no thread. Tasks run on the timer thread and must be quick
// (complete an answer, post work elsewhere); a slow task delays every later deadline.
// Deadlines are read from the steady clock: timers measure elapsed time, not the time
// of day.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace rux {

class TimerQueue {
 public:
  using Deadline = std::chrono::steady_clock::time_point;
  // A scheduled task: its deadline and a sequence number, which is also its key in the
  // queue, so cancelling finds it without a second index.
  using Id = std::pair<Deadline, std::uint64_t>;

  TimerQueue();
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

 private:
  void run();

  std::mutex mu_;
  std::condition_variable changed_;
  std::map<Id, std::function<void()>> waiting_;
  std::uint64_t next_seq_ = 1;
  bool stopping_ = false;
  // When the timer thread will next look at the queue on its own (max: not before it is
  // woken). A deadline at or after it needs no wake-up, which under load is nearly
  // every deadline: the thread's sleep is a system call on both sides.
  Deadline wakes_at_ = Deadline::max();
  std::thread thread_;
};

}  // namespace rux
