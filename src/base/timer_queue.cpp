#include "base/timer_queue.hpp"

namespace rux {

TimerQueue::TimerQueue() : thread_([this] { run(); }) {}

TimerQueue::~TimerQueue() { stop(); }

TimerQueue::Id TimerQueue::schedule_after(std::chrono::nanoseconds delay, std::function<void()> task) {
  const Deadline when = std::chrono::steady_clock::now() + delay;
  Id id;
  bool earliest;
  {
    std::lock_guard lock(mu_);
    id = next_id_++;
    if (stopping_) return id;
    auto it = waiting_.emplace(std::pair(when, id), std::move(task)).first;
    deadlines_.emplace(id, when);
    earliest = it == waiting_.begin();
  }
  // The timer thread sleeps until the earliest deadline; only a new earliest one needs
  // to wake it (under load nearly every deadline is later than one already waiting).
  if (earliest) changed_.notify_one();
  return id;
}

bool TimerQueue::cancel(Id id) {
  std::function<void()> dropped;  // destroyed outside the lock: it may own anything
  std::lock_guard lock(mu_);
  auto it = deadlines_.find(id);
  if (it == deadlines_.end()) return false;
  auto entry = waiting_.find(std::pair(it->second, id));
  dropped = std::move(entry->second);
  waiting_.erase(entry);
  deadlines_.erase(it);
  return true;
}

void TimerQueue::stop() {
  decltype(waiting_) dropped;
  {
    std::lock_guard lock(mu_);
    if (stopping_) return;
    stopping_ = true;
    dropped.swap(waiting_);
    deadlines_.clear();
  }
  changed_.notify_all();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  if (thread_.joinable()) thread_.detach();
}

void TimerQueue::run() {
  std::unique_lock lock(mu_);
  while (!stopping_) {
    if (waiting_.empty()) {
      changed_.wait(lock);
      continue;
    }
    auto first = waiting_.begin();
    if (first->first.first > std::chrono::steady_clock::now()) {
      changed_.wait_until(lock, first->first.first);
      continue;
    }
    auto task = std::move(first->second);
    deadlines_.erase(first->first.second);
    waiting_.erase(first);
    lock.unlock();
    task();
    task = nullptr;
    lock.lock();
  }
}

}  // namespace rux
