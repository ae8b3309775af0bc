// TaskPool: the few worker threads on which command handlers run, so the window's main
// thread never waits for the service, the network or the disk.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace rux::local {

class TaskPool {
 public:
  explicit TaskPool(std::size_t threads);
  ~TaskPool();  // runs what is queued, then joins (see the .cpp for a pool ending on its own thread)
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void spawn(std::function<void()> task);

 private:
  // Shared with the threads, which may outlive the pool object (see the destructor).
  struct State {
    std::mutex mu;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    bool stopping = false;
  };
  static void run(State& state);

  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::vector<std::thread> threads_;
};

}  // namespace rux::local
