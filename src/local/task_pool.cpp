#include "local/task_pool.hpp"

namespace rux::local {

TaskPool::TaskPool(std::size_t threads) {
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([state = state_] { run(*state); });
}

TaskPool::~TaskPool() {
  {
    std::lock_guard lock(state_->mu);
    state_->stopping = true;
  }
  state_->wake.notify_all();
  // A task may hold the last reference to the pool, so the pool can end on one of its
  // own threads: that thread is let go (it finishes on the shared state) instead of
  // joining itself.
  for (auto& t : threads_) {
    if (t.get_id() == std::this_thread::get_id()) {
      t.detach();
    } else {
      t.join();
    }
  }
}

void TaskPool::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(state_->mu);
    state_->tasks.push_back(std::move(task));
  }
  state_->wake.notify_one();
}

void TaskPool::run(State& state) {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(state.mu);
      state.wake.wait(lock, [&] { return state.stopping || !state.tasks.empty(); });
      if (state.tasks.empty()) return;
      task = std::move(state.tasks.front());
      state.tasks.pop_front();
    }
    task();
  }
}

}  // namespace rux::local
