// The decisions of one job's run, on records and times built by hand.
#include "core/jobs/job_decisions.hpp"

#include <gtest/gtest.h>

namespace rux::jobs {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

TEST(RetryBackoff, DoublesFromTheBaseStretchesAndCaps) {
  struct Case {
    std::uint32_t attempt;
    double r;
    nanoseconds base, max, expected;
  };
  const Case cases[] = {
      {0, 0.0, seconds(1), seconds(300), seconds(1)},  // attempt 0 counts as 1
      {1, 0.0, seconds(1), seconds(300), seconds(1)},
      {1, 0.999999, seconds(1), seconds(300), nanoseconds(1'199'999'800)},
      {2, 0.0, seconds(2), seconds(300), seconds(4)},
      {2, 1.0, seconds(2), seconds(300), milliseconds(4800)},
      {5, 0.0, seconds(1), seconds(300), seconds(16)},
      {5, 1.0, seconds(1), seconds(300), milliseconds(19200)},
      {9, 0.0, seconds(1), seconds(300), seconds(256)},
      {9, 1.0, seconds(1), seconds(300), seconds(300)},  // stretched past the cap
      {10, 0.0, seconds(1), seconds(300), seconds(300)},
      {4'000'000'000u, 0.5, seconds(2), seconds(300), seconds(300)},
      {3, -5.0, seconds(2), seconds(300), seconds(8)},  // r held to [0, 1]
      {3, 7.0, seconds(2), seconds(300), milliseconds(9600)},
      {30, 0.0, nanoseconds::max() / 2, nanoseconds::max(), nanoseconds::max()},  // saturates, no overflow
  };
  for (const Case& c : cases)
    EXPECT_EQ(retry_backoff(c.base, c.max, c.attempt, c.r), c.expected) << "attempt " << c.attempt << " r " << c.r;
  EXPECT_EQ(queue_backoff(0, 0.5), queue_backoff(1, 0.5));
}

JobRecord running_job() {
  JobRecord j;
  j.id = "j1";
  j.status = JobStatus::Running;
  j.attempts = 1;
  j.max_attempts = 5;
  j.started_at = Timestamp{1'000, 0};
  j.heartbeat_at = Timestamp{1'000, 0};
  j.attempt_token = "r:4:1:other";
  j.run_token = "r:4:1:other";
  return j;
}

TEST(PlanClaim, WhoMayTakeTheJob) {
  const Timestamp beat{1'000, 0};
  struct Case {
    const char* name;
    JobRecord job;
    Timestamp now;
    ClaimPlan::Kind kind;
  };
  JobRecord queued = running_job();
  queued.status = JobStatus::Queued;
  JobRecord queued_cancelled = queued;
  queued_cancelled.cancel_requested = true;
  JobRecord exhausted = queued;
  exhausted.attempts = 5;
  JobRecord no_sign = running_job();
  no_sign.started_at.reset();
  no_sign.heartbeat_at.reset();
  JobRecord started_only = running_job();
  started_only.heartbeat_at.reset();
  JobRecord own_unstarted = running_job();  // claimed by delivery 7, its run never bound
  own_unstarted.attempt_token = "r:7:1:mine";
  own_unstarted.run_token.reset();
  JobRecord own_unstarted_cancelled = own_unstarted;
  own_unstarted_cancelled.cancel_requested = true;
  JobRecord own_started = running_job();  // delivery 7's run started: not resumable
  own_started.attempt_token = own_started.run_token = "r:7:1:mine";

  const std::vector<Case> cases = {
      {"queued", queued, beat, ClaimPlan::Kind::Claim},
      {"queued, cancel asked", queued_cancelled, beat, ClaimPlan::Kind::Cancel},
      {"queued, no attempt left", exhausted, beat, ClaimPlan::Kind::Exhausted},
      {"heartbeat 19 s old", running_job(), beat.plus_seconds(19), ClaimPlan::Kind::AliveElsewhere},
      {"heartbeat 20 s old", running_job(), beat.plus_seconds(20), ClaimPlan::Kind::Claim},
      {"start 19 s ago, no heartbeat", started_only, beat.plus_seconds(19), ClaimPlan::Kind::AliveElsewhere},
      {"running with no timestamp", no_sign, beat, ClaimPlan::Kind::Claim},
      {"own unstarted attempt", own_unstarted, beat, ClaimPlan::Kind::Reclaim},
      {"own unstarted, cancel asked", own_unstarted_cancelled, beat, ClaimPlan::Kind::Cancel},
      {"own attempt already running", own_started, beat.plus_seconds(1), ClaimPlan::Kind::AliveElsewhere},
  };
  for (const Case& c : cases) {
    const ClaimPlan plan = plan_claim(c.job, 7, c.now, seconds(20));
    EXPECT_EQ(plan.kind, c.kind) << c.name;
  }

  // The claim takes the next attempt under a token of this delivery; a reclaim keeps the count.
  const ClaimPlan take = plan_claim(running_job(), 7, beat.plus_seconds(20), seconds(20));
  EXPECT_EQ(take.expected_attempts, 1);
  const JobRecord claimed = claimed_record(running_job(), take, beat.plus_seconds(20), 7, "uuid");
  EXPECT_EQ(claimed.attempts, 2);
  EXPECT_EQ(claimed.attempt_token, "r:7:2:uuid");
  EXPECT_EQ(claimed.heartbeat_at, beat.plus_seconds(20));
  const ClaimPlan resume = plan_claim(own_unstarted, 7, beat, seconds(20));
  EXPECT_EQ(resume.expected_attempt_token, "r:7:1:mine");
  EXPECT_EQ(resume.expected_run_token, std::nullopt);
  EXPECT_EQ(claimed_record(own_unstarted, resume, beat, 7, "again").attempt_token, "r:7:1:again");
  // The key ends with ":" so that delivery 7 never resumes delivery 71's attempt.
  JobRecord other_delivery = own_unstarted;
  other_delivery.attempt_token = "r:71:1:theirs";
  EXPECT_NE(plan_claim(other_delivery, 7, beat, seconds(20)).kind, ClaimPlan::Kind::Reclaim);
}

TEST(VerdictAfterRead, FinalJobsAreSettledAndEarlyOnesWait) {
  JobRecord j = running_job();
  const Timestamp now{5'000, 0};
  const std::pair<JobStatus, ReadVerdict::Kind> by_status[] = {
      {JobStatus::Queued, ReadVerdict::Kind::Claim},      {JobStatus::Running, ReadVerdict::Kind::Claim},
      {JobStatus::Succeeded, ReadVerdict::Kind::Ack},     {JobStatus::Failed, ReadVerdict::Kind::Ack},
      {JobStatus::Cancelled, ReadVerdict::Kind::Ack},     {JobStatus::Dead, ReadVerdict::Kind::DeadLetter},
  };
  for (const auto& [status, kind] : by_status) {
    j.status = status;
    EXPECT_EQ(verdict_after_read(j, now).kind, kind) << enum_text(status);
  }
  j.status = JobStatus::Queued;
  j.not_before = now.plus_seconds(5);
  const ReadVerdict wait = verdict_after_read(j, now);
  EXPECT_EQ(wait.kind, ReadVerdict::Kind::RetryAfter);
  EXPECT_EQ(wait.delay, seconds(5));
  j.not_before = now;
  EXPECT_EQ(verdict_after_read(j, now).kind, ReadVerdict::Kind::Claim);
}

TEST(RecordGaps, LimitsComeFromThePolicyWhenTheRecordHasNone) {
  struct Case {
    std::int32_t max_attempts;
    std::int64_t timeout_ms;
    JobPolicy policy;
    std::int32_t want_attempts;
    std::int64_t want_timeout_ms;
  };
  const Case cases[] = {
      {0, 0, {seconds(900), {}, {}, 4, 5}, 5, 900'000},
      {0, 0, {milliseconds(1500), {}, {}, 4, 40}, 25, 1500},  // held to 25
      {0, 0, {seconds(1), {}, {}, 4, 0}, 1, 1000},            // a policy of 0 gives 1
      {3, 200, {seconds(900), {}, {}, 4, 5}, 3, 200},         // the record's own stand
  };
  for (const Case& c : cases) {
    JobRecord j;
    j.max_attempts = c.max_attempts;
    j.timeout_ms = c.timeout_ms;
    fill_record_gaps(j, c.policy);
    EXPECT_EQ(j.max_attempts, c.want_attempts);
    EXPECT_EQ(j.timeout_ms, c.want_timeout_ms);
  }
  EXPECT_EQ(attempt_time_limit(200), seconds(1));
  EXPECT_EQ(attempt_time_limit(120'000), seconds(120));
  EXPECT_EQ(attempt_time_limit(std::numeric_limits<std::int64_t>::max()).count(),
            std::numeric_limits<std::int64_t>::max());
}

TEST(PlanSettle, TheOutcomeTable) {
  using K = SettlePlan::Kind;
  using R = StopReason;
  struct Case {
    const char* name;
    RunOutcome outcome;
    std::optional<StopReason> reason;
    K kind;
    JobStatus status;
    std::optional<JobFailure> failure;
  };
  const JobFailure own{"bad_input", "no"};
  const std::vector<Case> cases = {
      {"succeeded", RunOutcome::succeeded(1), R::Shutdown, K::Terminal, JobStatus::Succeeded, std::nullopt},
      {"failed", RunOutcome::failed(own), R::TimedOut, K::Terminal, JobStatus::Failed, own},
      {"panicked", RunOutcome::panicked(), std::nullopt, K::FailOrRetry, {}, kPanicked},
      {"error at shutdown", RunOutcome::error("m"), R::Shutdown, K::ReleaseForShutdown, {}, std::nullopt},
      {"error", RunOutcome::error("m"), std::nullopt, K::FailOrRetry, {}, JobFailure{"failed", "m"}},
      {"error after a cancel", RunOutcome::error("m"), R::Cancelled, K::FailOrRetry, {}, JobFailure{"failed", "m"}},
      {"stopped at shutdown", RunOutcome::stopped(), R::Shutdown, K::ReleaseForShutdown, {}, std::nullopt},
      {"stopped by the limit", RunOutcome::stopped(), R::TimedOut, K::FailOrRetry, {}, kTimedOut},
      {"stopped by a cancel", RunOutcome::stopped(), R::Cancelled, K::Terminal, JobStatus::Cancelled, std::nullopt},
      {"stopped on its own", RunOutcome::stopped(), std::nullopt, K::Terminal, JobStatus::Cancelled, std::nullopt},
  };
  for (const Case& c : cases) {
    const SettlePlan plan = plan_settle(c.outcome, c.reason);
    EXPECT_EQ(plan.kind, c.kind) << c.name;
    if (c.kind == K::Terminal) {
      EXPECT_EQ(plan.status, c.status) << c.name;
    }
    EXPECT_EQ(plan.failure, c.failure) << c.name;
  }
  EXPECT_EQ(plan_settle(RunOutcome::succeeded(nullptr), std::nullopt).result, std::nullopt);
  EXPECT_EQ(plan_settle(RunOutcome::succeeded(7), std::nullopt).result, boost::json::value(7));

  JobRecord turn;
  turn.max_attempts = 1;
  EXPECT_EQ(abandoned_at_shutdown(turn).failure, kStoppedBeforeEnd);
  turn.max_attempts = 2;
  EXPECT_EQ(abandoned_at_shutdown(turn).kind, RunOutcome::Kind::Stopped);
}

TEST(JobStatusEvent, CarriesStatusAttemptAndError) {
  JobRecord j;
  j.status = JobStatus::Queued;
  j.attempts = 2;
  j.error = JobFailure{"failed", "boom"};
  EXPECT_EQ(job_status_data(j),
            boost::json::parse(R"({"status":"queued","attempt":2,"error":{"code":"failed","message":"boom"}})"));
  j.error.reset();
  j.status = JobStatus::Cancelled;
  EXPECT_EQ(job_status_data(j), boost::json::parse(R"({"status":"cancelled","attempt":2,"error":null})"));
}

}  // namespace
}  // namespace rux::jobs
