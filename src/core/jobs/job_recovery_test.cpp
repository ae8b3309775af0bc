#include "core/jobs/job_recovery.hpp"

#include <gtest/gtest.h>

#include "core/jobs/job_decisions.hpp"
#include "core/jobs/testing/job_test_support.hpp"

namespace rux::jobs {
namespace {

using testing::JobRunFixture;
using testing::kTestJobType;

class JobRecoveryTest : public JobRunFixture {};

TEST_F(JobRecoveryTest, TurnsEndAndOtherJobsGoBackToTheQueue) {
  const std::string running = enqueue([&](JobRecord& j) {
    j.status = JobStatus::Running;
    j.attempts = 2;
    j.started_at = j.heartbeat_at = clock_->now();
    j.attempt_token = j.run_token = "r:1:2:x";
    j.progress = boost::json::value(5);
  });
  const std::string queued = enqueue();
  const std::string turn = enqueue([](JobRecord& j) {
    j.job_type = "agent.turn";
    j.status = JobStatus::Queued;
  });
  // The transport of a new process knows nothing of them.
  auto announced = transport_->claim_deliveries(kTestJobType, JobPriority::Normal, 10, std::chrono::nanoseconds(0));
  ASSERT_TRUE(announced);
  for (const JobDeliveryPtr& d : *announced) d->ack();

  const std::vector<JobRecord> open = {stored(running), stored(queued), stored(turn)};
  clock_->advance_nanos(1'000'000'000);
  ASSERT_TRUE(take_up_unfinished_jobs(*queue_, open, clock_->now()));

  const JobRecord back = stored(running);
  EXPECT_EQ(back.status, JobStatus::Queued);
  EXPECT_EQ(back.attempts, 2);  // the interrupted attempt counts
  EXPECT_FALSE(back.started_at || back.heartbeat_at || back.attempt_token || back.run_token);
  EXPECT_EQ(back.progress, boost::json::value(5));
  EXPECT_EQ(stored(queued), open[1]);
  const JobRecord ended = stored(turn);
  EXPECT_EQ(ended.status, JobStatus::Failed);
  EXPECT_EQ(ended.error, kClosedBeforeReply);
  EXPECT_EQ(ended.finished_at, clock_->now());
  EXPECT_EQ(transport_->queue_counts(kTestJobType, JobPriority::Normal)->queued, 2u);
  EXPECT_TRUE(statuses(turn).empty());
  EXPECT_TRUE(handler_->finished().empty());

  // The job that had used its last attempt meets its end at its next delivery.
  JobRecord spent = stored(running);
  spent.max_attempts = 2;
  ASSERT_TRUE(flaky_->save_job(kJobRetention, spent));
  run(claim());
  EXPECT_EQ(stored(running).status, JobStatus::Dead);
  EXPECT_EQ(stored(running).error, kNoAttemptsLeft);
}

TEST_F(JobRecoveryTest, AFailedWriteEndsTheStartUp) {
  const std::string running = enqueue([](JobRecord& j) { j.status = JobStatus::Running; });
  flaky_->fail("save_job");
  const std::vector<JobRecord> open = {stored(running)};
  auto result = take_up_unfinished_jobs(*queue_, open, clock_->now());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, JobQueueError::Kind::Store);
}

}  // namespace
}  // namespace rux::jobs
