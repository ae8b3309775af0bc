#include "base/timer_queue.hpp"

namespace rux {

TimerQueue::TimerQueue() : thread_([this] { run(); }) {}

TimerQueue::~TimerQueue() { stop(); }

TimerQueue::Id TimerQueue::schedule_after(std::chrono::nanoseconds delay, std::function<void()> task) {
  const Deadline when = std::chrono::steady_clock::now() + delay;
  Id id;
  bool wake;
  {
    std::lock_guard lock(mu_);
    id = Id(when, next_seq_++);
    if (stopping_) return id;
    waiting_.emplace(id, std::move(task));
    wake = when < wakes_at_;
    if (wake) wakes_at_ = when;
  }
  if (wake) changed_.notify_one();
  return id;
}

bool TimerQueue::cancel(Id id) {
  std::function<void()> dropped;  // destroyed outside the lock: it may own anything
  std::lock_guard lock(mu_);
  auto entry = waiting_.find(id);
  if (entry == waiting_.end()) return false;
  dropped = std::move(entry->second);
  waiting_.erase(entry);
  return true;
}

void TimerQueue::stop() {
  decltype(waiting_) dropped;
  {
    std::lock_guard lock(mu_);
    if (stopping_) return;
    stopping_ = true;
    dropped.swap(waiting_);
  }
  changed_.notify_all();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  if (thread_.joinable()) thread_.detach();
}

void TimerQueue::run() {
  std::unique_lock lock(mu_);
  while (!stopping_) {
    if (waiting_.empty()) {
      wakes_at_ = Deadline::max();
      changed_.wait(lock);
      continue;
    }
    auto first = waiting_.begin();
    if (first->first.first > std::chrono::steady_clock::now()) {
      wakes_at_ = first->first.first;
      changed_.wait_until(lock, wakes_at_);
      continue;
    }
    auto task = std::move(first->second);
    waiting_.erase(first);
    lock.unlock();
    task();
    task = nullptr;
    lock.lock();
  }
}

}  // namespace rux
