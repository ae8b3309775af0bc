#include "core/events/sse_feed.hpp"

#include "base/sleeper.hpp"

namespace rux::events {

SseFeed::SseFeed(std::shared_ptr<const Sleeper> clock, std::weak_ptr<TimerQueue> timers,
                 std::shared_ptr<FrameSink> sink, Timing timing)
    : clock_(std::move(clock)), timers_(std::move(timers)), sink_(std::move(sink)), timing_(timing) {}

void SseFeed::start(std::stop_token shutdown) {
  std::lock_guard lock(mu_);
  last_frame_ = last_heard_ = now();
  arm(keep_alive_timer_, timing_.keep_alive, &SseFeed::keep_alive_due);
  arm(recheck_timer_, timing_.recheck, &SseFeed::recheck_due);
  // Runs on the thread that requests the stop (or here, under the lock, when it already
  // was): only schedules.
  if (shutdown.stop_possible())
    on_shutdown_.emplace(shutdown, [weak = weak_from_this()] {
      if (auto self = weak.lock()) schedule(self, &SseFeed::stop);
    });
  if (!ended_) listen();
}

std::function<void()> SseFeed::waker() {
  return [weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self || self->pump_scheduled_.exchange(true)) return;
    schedule(self, &SseFeed::run_pump);
  };
}

void SseFeed::schedule(const std::shared_ptr<SseFeed>& self, void (SseFeed::*step)()) {
  if (auto timers = self->timers_.lock())
    timers->schedule_after(std::chrono::nanoseconds::zero(), [self, step] { (self.get()->*step)(); });
}

void SseFeed::run_pump() {
  std::lock_guard lock(mu_);
  pump_scheduled_ = false;
  if (ended_) return;
  pump();
}

void SseFeed::keep_alive_due() {
  std::lock_guard lock(mu_);
  if (ended_) return;
  const auto quiet = now() - last_frame_;
  if (quiet < timing_.keep_alive) return arm(keep_alive_timer_, timing_.keep_alive - quiet, &SseFeed::keep_alive_due);
  if (!send(std::string(kHeartbeatFrame))) return;
  arm(keep_alive_timer_, timing_.keep_alive, &SseFeed::keep_alive_due);
}

void SseFeed::recheck_due() {
  std::lock_guard lock(mu_);
  if (ended_) return;
  const auto quiet = now() - last_heard_;
  if (quiet < timing_.recheck) return arm(recheck_timer_, timing_.recheck - quiet, &SseFeed::recheck_due);
  heard();
  recheck();
  if (!ended_) arm(recheck_timer_, timing_.recheck, &SseFeed::recheck_due);
}

void SseFeed::stop() {
  std::lock_guard lock(mu_);
  end();
}

bool SseFeed::send(std::string frame, bool last) {
  // The time is read before the frame leaves: once queued, its reader may move on.
  const SteadyTime at = now();
  if (sink_->offer(std::move(frame)) != FrameSink::Offer::Queued || last) {
    end();
    return false;
  }
  last_frame_ = at;
  return true;
}

void SseFeed::end() {
  if (ended_) return;
  ended_ = true;
  sink_->finish();
  release();
  if (auto timers = timers_.lock()) {
    timers->cancel(keep_alive_timer_);
    timers->cancel(recheck_timer_);
  }
}

// Without the timers nothing of the feed would run again: the stream ends rather than
// stays open with no one to write or close it.
void SseFeed::arm(TimerQueue::Id& timer, std::chrono::nanoseconds after, void (SseFeed::*due)()) {
  auto timers = timers_.lock();
  if (!timers) return end();
  timer = timers->schedule_after(after, [self = shared_from_this(), due] { (self.get()->*due)(); });
}

SseFeed::SteadyTime SseFeed::now() const { return clock_->now(); }

}  // namespace rux::events
