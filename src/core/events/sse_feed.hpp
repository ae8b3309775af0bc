// SseFeed: what every open server-sent-event stream does alike, so that a stream only
// says what it reads, how it re-checks the caller and which frames it writes.
//
// A feed holds no thread. What it reads (a log, a hub subscription) wakes it on the
// publisher's thread; the wake-up only schedules one pump on the timer queue. The pump,
// the two timers and the shutdown's stop all run there, one at a time, under the feed's
// lock, which also orders start() against them:
//
//   open    --start()--> listening, keep-alive and re-check timers armed
//   waking  --waker()--> one pump scheduled (further wake-ups until it runs are merged)
//   quiet   --`keep_alive` without a frame--> ":" comment
//           --`recheck` without heard()--> recheck(); armed again unless it ended
//   frame   --sink Queued--> time of the last frame moves on
//           --sink Full or Closed, or the frame was the last--> ended
//   ended   sink finished, release() drops what the feed reads, timers cancelled;
//           nothing of the feed runs again
//
// The program's shutdown ends every open stream, and one opened during the shutdown at
// once, rather than leaving them to the listener's drain.
//
// Both timers are lazy: they fire at their period and, when something happened in the
// meantime, only re-arm for what is left of the quiet time, so a busy stream costs no
// timer work per frame.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "base/timer_queue.hpp"
#include "core/events/frame_sink.hpp"

namespace rux {
class Sleeper;
}

namespace rux::events {

class SseFeed : public std::enable_shared_from_this<SseFeed> {
 public:
  struct Timing {
    std::chrono::nanoseconds keep_alive;  // a ":" comment after this long without a frame
    std::chrono::nanoseconds recheck;     // recheck() after this long without heard()
  };

  virtual ~SseFeed() = default;
  SseFeed(const SseFeed&) = delete;
  SseFeed& operator=(const SseFeed&) = delete;

  // Arms the timers, ends the stream once `shutdown` is requested (at once when it
  // already is), then listen()s.
  void start(std::stop_token shutdown);

 protected:
  using SteadyTime = std::chrono::steady_clock::time_point;

  SseFeed(std::shared_ptr<const Sleeper> clock, std::weak_ptr<TimerQueue> timers, std::shared_ptr<FrameSink> sink,
          Timing timing);

  // The stream's own part: each runs under the feed's lock and never once it ended.
  virtual void listen() = 0;   // hands waker() to what the feed reads
  virtual void pump() = 0;     // takes what is ready; listen()s again to hear more
  virtual void recheck() = 0;  // the quiet re-check came due
  virtual void release() = 0;  // the stream ended: drop what the feed reads

  // For what the feed reads: schedules a pump on the timers. Only schedules, so it may
  // run on a publisher's thread under the publisher's lock.
  [[nodiscard]] std::function<void()> waker();

  // False once the stream has ended: the client is gone or too far behind, or `last`
  // was set and the frame went out as the stream's last.
  bool send(std::string frame, bool last = false);
  void end();
  // The source spoke: the re-check waits a whole period from now.
  void heard() { last_heard_ = now(); }
  [[nodiscard]] SteadyTime now() const;

 private:
  void run_pump();
  void keep_alive_due();
  void recheck_due();
  void stop();
  void arm(TimerQueue::Id& timer, std::chrono::nanoseconds after, void (SseFeed::*due)());
  static void schedule(const std::shared_ptr<SseFeed>& self, void (SseFeed::*step)());

  const std::shared_ptr<const Sleeper> clock_;
  const std::weak_ptr<TimerQueue> timers_;  // weak: the queue's tasks hold the feed
  const std::shared_ptr<FrameSink> sink_;
  const Timing timing_;

  std::mutex mu_;
  std::atomic<bool> pump_scheduled_{false};
  bool ended_ = false;
  SteadyTime last_frame_{};
  SteadyTime last_heard_{};
  TimerQueue::Id keep_alive_timer_{};
  TimerQueue::Id recheck_timer_{};
  std::optional<std::stop_callback<std::function<void()>>> on_shutdown_;
};

}  // namespace rux::events
