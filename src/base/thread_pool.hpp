// ThreadPool: a fixed set of threads running posted tasks in order of arrival. Requests
// run here; the network threads only read and write.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "base/executor.hpp"

namespace rux {

class ThreadPool final : public Executor {
 public:
  explicit ThreadPool(std::size_t threads);
  ~ThreadPool();  // runs what is queued, then joins
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Queues `task`; once join() has returned nothing runs it.
  void post(std::function<void()> task) override;
  // Runs what is queued, then joins the threads. Idempotent. The owner calls it at
  // shutdown, before what the tasks post their results to goes away; never from one of
  // the pool's own tasks.
  void join();
  [[nodiscard]] std::size_t size() const { return threads_.size(); }

 private:
  void run();

  std::mutex mu_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::size_t idle_ = 0;  // workers waiting on ready_: a post wakes one only when some wait
  std::vector<std::thread> threads_;
};

}  // namespace rux
