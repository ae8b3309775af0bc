#include "core/jobs/thread_spawner.hpp"

#include <gtest/gtest.h>

#include <future>
#include <latch>
#include <thread>

namespace rux::jobs {
namespace {

// Whether the calling thread ran a task of this test before (thread ids are reused by
// the system once a thread ends, so they cannot tell).
bool ran_here_before() {
  thread_local bool ran = false;
  return std::exchange(ran, true);
}

bool run_and_tell(ThreadSpawner& spawner) {
  std::promise<bool> before;
  spawner.spawn([&] { before.set_value(ran_here_before()); });
  return before.get_future().get();
}

TEST(ThreadSpawner, ReusesFinishedThreadsAndNeverQueuesBehindABusyOne) {
  ThreadSpawner spawner(std::chrono::seconds(5));
  EXPECT_FALSE(run_and_tell(spawner));
  // Once the first thread has gone idle, the next task runs on it.
  bool reused = false;
  for (int i = 0; i < 100 && !reused; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    reused = run_and_tell(spawner);
  }
  EXPECT_TRUE(reused);

  // A task that blocks keeps its thread; the next task starts all the same.
  std::latch started(1);
  std::latch blocked(1);
  spawner.spawn([&] {
    started.count_down();
    blocked.wait();
  });
  started.wait();
  std::promise<void> ran;
  spawner.spawn([&] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  blocked.count_down();
}

TEST(ThreadSpawner, AnIdleThreadEndsWhenNoTaskComes) {
  ThreadSpawner spawner(std::chrono::milliseconds(1));
  EXPECT_FALSE(run_and_tell(spawner));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(run_and_tell(spawner));
}

}  // namespace
}  // namespace rux::jobs
