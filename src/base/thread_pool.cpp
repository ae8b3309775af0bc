#include "base/thread_pool.hpp"

namespace rux {

ThreadPool::ThreadPool(std::size_t threads) {
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
}

ThreadPool::~ThreadPool() { join(); }

void ThreadPool::join() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
}

void ThreadPool::post(std::function<void()> task) {
  bool wake;
  {
    std::lock_guard lock(mu_);
    tasks_.push_back(std::move(task));
    // A busy worker takes the task when it finishes its own; waking a sleeper costs a
    // system call and, under load, only moves the task to another core.
    wake = idle_ > 0;
  }
  if (wake) ready_.notify_one();
}

void ThreadPool::run() {
  while (true) {
    std::function<void()> task;
    {
      std::unique_lock lock(mu_);
      if (tasks_.empty() && !stopping_) {
        ++idle_;
        ready_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
        --idle_;
      }
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

}  // namespace rux
