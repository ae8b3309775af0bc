#include "base/timer_queue.hpp"

#include <future>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/sleeper.hpp"

namespace rux {
namespace {

using namespace std::chrono_literals;

TEST(TimerQueue, RunsTasksByDeadlineNotByScheduleOrder) {
  TimerQueue timers;
  std::mutex mu;
  std::vector<int> order;
  std::promise<void> last;
  timers.schedule_after(30ms, [&] {
    std::lock_guard lock(mu);
    order.push_back(3);
    last.set_value();
  });
  timers.schedule_after(10ms, [&] {
    std::lock_guard lock(mu);
    order.push_back(1);
  });
  timers.schedule_after(20ms, [&] {
    std::lock_guard lock(mu);
    order.push_back(2);
  });
  ASSERT_EQ(last.get_future().wait_for(5s), std::future_status::ready);
  std::lock_guard lock(mu);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(TimerQueue, OnAManualTimeTasksWaitForTheTestToMoveIt) {
  auto time = std::make_shared<ManualSleeper>();
  TimerQueue timers(time);
  std::promise<void> ran;
  std::atomic<bool> done = false;
  timers.schedule_after(25s, [&] {
    done = true;
    ran.set_value();
  });
  auto future = ran.get_future();
  EXPECT_EQ(future.wait_for(20ms), std::future_status::timeout);
  time->advance(24s);
  EXPECT_EQ(future.wait_for(20ms), std::future_status::timeout);
  time->advance(1s);
  EXPECT_EQ(future.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(done);
}

TEST(TimerQueue, CancelledAndStoppedTasksNeverRun) {
  auto timers = std::make_unique<TimerQueue>();
  std::atomic<int> runs = 0;
  std::promise<void> fired;
  const auto cancelled = timers->schedule_after(5ms, [&] { ++runs; });
  EXPECT_TRUE(timers->cancel(cancelled));
  EXPECT_FALSE(timers->cancel(cancelled));
  timers->schedule_after(15ms, [&] { fired.set_value(); });
  ASSERT_EQ(fired.get_future().wait_for(5s), std::future_status::ready);

  auto owned = std::make_shared<int>(1);
  timers->schedule_after(1h, [&runs, owned] { ++runs; });
  timers->stop();
  EXPECT_EQ(owned.use_count(), 1);  // the dropped task let go of what it held
  timers->schedule_after(0ms, [&] { ++runs; });
  timers.reset();
  EXPECT_EQ(runs, 0);
}


TEST(TimerQueue, ManyThreadsScheduleAndCancelEachOthersTasksNoneRunsEarly) {
  // Each scheduling thread has its own wheel; cancelling happens on another thread, and
  // deadlines fall on both sides of a tick and past one turn of a wheel.
  TimerQueue timers;
  constexpr int kThreads = 6;
  constexpr int kPerThread = 300;
  std::atomic<int> ran = 0;
  std::atomic<int> early = 0;
  std::atomic<int> cancelled = 0;
  std::vector<std::vector<TimerQueue::Id>> ids(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 rng(static_cast<unsigned>(t));
      for (int i = 0; i < kPerThread; ++i) {
        const auto delay = std::chrono::microseconds(rng() % 30'000);
        const auto due = std::chrono::steady_clock::now() + delay;
        ids[t].push_back(timers.schedule_after(delay, [&, due] {
          if (std::chrono::steady_clock::now() < due) ++early;
          ++ran;
        }));
      }
    });
  }
  for (auto& th : threads) th.join();
  // Cancel every other task of each thread's, from this thread.
  for (auto& list : ids)
    for (std::size_t i = 0; i < list.size(); i += 2)
      if (timers.cancel(list[i])) ++cancelled;
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (ran + cancelled < kThreads * kPerThread && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(5ms);
  EXPECT_EQ(ran + cancelled, kThreads * kPerThread);
  EXPECT_EQ(early, 0);
  // Ids of tasks that ran or were cancelled stay safe to cancel, and answer false.
  for (auto& list : ids)
    for (const auto& id : list) EXPECT_FALSE(timers.cancel(id));
}

}  // namespace
}  // namespace rux
