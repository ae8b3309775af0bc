#include "base/timer_queue.hpp"

#include <future>
#include <vector>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace rux
