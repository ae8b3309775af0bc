// ThreadSpawner: runs each task on a thread of its own, reusing threads that finished
// a task instead of creating one per task.
//
// The worker gives every claimed job a thread, and every attempt a body thread beside
// its supervisor; creating and ending two threads per job cost more than the jobs
// themselves (stack mappings and the flushes that go with them). A finished thread
// waits a while for the next task and ends when none comes. A task is never queued
// behind another: with no idle thread, a new one starts, so a body that never returns
// holds its thread and nothing else.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace rux::jobs {

class ThreadSpawner {
 public:
  explicit ThreadSpawner(std::chrono::milliseconds idle_for = std::chrono::seconds(10)) : idle_for_(idle_for) {}
  // Blocking: ends the idle threads and waits for the busy ones to finish their task.
  ~ThreadSpawner();
  ThreadSpawner(const ThreadSpawner&) = delete;
  ThreadSpawner& operator=(const ThreadSpawner&) = delete;

  // The process's spawner; it lives until the process ends, so idle threads never
  // outlive it.
  static ThreadSpawner& shared();

  // Non-blocking: `task` starts at once on an idle thread or a new one.
  void spawn(std::function<void()> task);

 private:
  void serve(std::function<void()> task);

  std::chrono::milliseconds idle_for_;
  std::mutex mu_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> handed_;  // tasks given to idle threads, not yet taken
  std::size_t idle_ = 0;
  std::size_t live_ = 0;
  bool closing_ = false;
  std::condition_variable ended_;
};

}  // namespace rux::jobs
