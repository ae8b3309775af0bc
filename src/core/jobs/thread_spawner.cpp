#include "core/jobs/thread_spawner.hpp"

#include <thread>

namespace rux::jobs {

ThreadSpawner& ThreadSpawner::shared() {
  static ThreadSpawner* const spawner = new ThreadSpawner();  // never destroyed: idle threads wait on it
  return *spawner;
}

ThreadSpawner::~ThreadSpawner() {
  std::unique_lock lock(mu_);
  closing_ = true;
  wake_.notify_all();
  ended_.wait(lock, [&] { return live_ == 0; });
}

void ThreadSpawner::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(mu_);
    ++live_;
    // Every handed task has its own idle thread waiting: hand this one only when an
    // idle thread is left over.
    if (idle_ > handed_.size()) {
      --live_;  // counted by the idle thread already
      handed_.push_back(std::move(task));
      wake_.notify_one();
      return;
    }
  }
  std::thread([this, task = std::move(task)]() mutable { serve(std::move(task)); }).detach();
}

void ThreadSpawner::serve(std::function<void()> task) {
  for (;;) {
    task();
    task = nullptr;  // what the task held is let go before the thread idles
    std::unique_lock lock(mu_);
    ++idle_;
    const bool got = wake_.wait_for(lock, idle_for_, [&] { return !handed_.empty() || closing_; }) && !handed_.empty();
    --idle_;
    if (!got) {
      if (--live_ == 0) ended_.notify_all();
      return;
    }
    task = std::move(handed_.front());
    handed_.pop_front();
  }
}

}  // namespace rux::jobs
