#include "core/jobs/job_stop.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace rux::jobs {
namespace {

TEST(StopRunningJob, TheFirstReasonWinsAndTheSignalStaysTriggered) {
  JobStopHandle handle;
  const JobStopHandle copy = handle;  // the worker's entry and the run share one cell
  int woken = 0;
  std::stop_callback on_stop(copy.token(), [&] { ++woken; });
  EXPECT_EQ(handle.reason(), std::nullopt);
  EXPECT_FALSE(copy.token().stop_requested());

  stop_running_job(handle, StopReason::Cancelled);
  stop_running_job(copy, StopReason::Shutdown);
  EXPECT_EQ(handle.reason(), StopReason::Cancelled);
  EXPECT_EQ(copy.reason(), StopReason::Cancelled);
  EXPECT_TRUE(handle.token().stop_requested());
  EXPECT_EQ(woken, 1);
}

TEST(StopRunningJob, RacingRequestsLeaveOneOfTheirReasons) {
  for (int round = 0; round < 50; ++round) {
    JobStopHandle handle;
    std::vector<std::jthread> stoppers;
    for (StopReason r : {StopReason::TimedOut, StopReason::Shutdown, StopReason::Cancelled})
      stoppers.emplace_back([handle, r] { stop_running_job(handle, r); });
    stoppers.clear();
    ASSERT_TRUE(handle.reason().has_value());
    EXPECT_TRUE(handle.token().stop_requested());
  }
}

}  // namespace
}  // namespace rux::jobs
