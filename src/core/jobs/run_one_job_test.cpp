// One delivery through one attempt, against the in-memory store and transport on
// manual clocks. Runs that must be interrupted run on a thread of the test while the
// test moves the monotonic time or stops them.
#include "core/jobs/run_one_job.hpp"

#include <gtest/gtest.h>

#include <future>
#include <latch>
#include <thread>

#include "core/jobs/testing/job_test_support.hpp"

namespace rux::jobs {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;
using testing::JobRunFixture;
using testing::eventually;
using testing::kTestJobType;

class RunOneJobTest : public JobRunFixture {
 protected:
  // Runs the delivery on a thread of its own.
  void start(const JobDeliveryPtr& delivery) {
    runner_ = std::thread([this, delivery] {
      run(delivery);
      finished_ = true;
    });
  }
  // Moves the monotonic time a second at a time until the run has ended: a grace
  // period starts whenever the supervisor sees its reason, which the test cannot see.
  void advance_until_finished() {
    while (!finished_) {
      sleeper_->advance(seconds(1));
      std::this_thread::sleep_for(milliseconds(1));
    }
    runner_.join();
    finished_ = false;
  }
  void join() {
    runner_.join();
    finished_ = false;
  }

  std::thread runner_;
  std::atomic<bool> finished_{false};
};

TEST_F(RunOneJobTest, ASuccessIsStoredAnnouncedAndAcknowledged) {
  const std::string id = enqueue([](JobRecord& j) { j.error = JobFailure{"failed", "an earlier attempt"}; });
  std::vector<JobRecord> ended;
  ASSERT_TRUE(queue_->watch_job_end(id, [&](const JobRecord& job) { ended.push_back(job); }));
  handler_->body = [](JobContext& context) {
    EXPECT_EQ(context.snapshot->status, JobStatus::Running);
    EXPECT_TRUE(context.report_progress({{"done", 1}}));
    return RunOutcome::succeeded({{"files", 3}});
  };
  run(claim());

  const JobRecord job = stored(id);
  EXPECT_EQ(job.status, JobStatus::Succeeded);
  EXPECT_EQ(job.attempts, 1);
  EXPECT_EQ(job.result, boost::json::value({{"files", 3}}));
  EXPECT_EQ(job.progress, boost::json::value({{"done", 1}}));
  EXPECT_FALSE(job.error);  // an earlier attempt's error is cleared
  EXPECT_EQ(job.finished_at, clock_->now());
  EXPECT_EQ(job.run_token, job.attempt_token);
  EXPECT_EQ(statuses(id), (std::vector<std::string>{"running", "succeeded"}));
  EXPECT_EQ(counts(), (QueueCounts{0, 0}));  // acknowledged
  ASSERT_EQ(handler_->finished().size(), 1u);
  EXPECT_EQ(handler_->finished()[0], job);
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0].status, JobStatus::Succeeded);
  EXPECT_EQ(inputs_.running->size(), 0u);

  // A success without a value stores no result.
  const std::string bare = enqueue();
  handler_->body = [](JobContext&) { return RunOutcome::succeeded(nullptr); };
  run(claim());
  EXPECT_FALSE(stored(bare).result);
}

TEST_F(RunOneJobTest, AnErrorWithAttemptsLeftQueuesTheJobAfterTheBackoff) {
  const std::string id = enqueue([](JobRecord& j) { j.attempts = 1; });  // this is attempt 2 of 5
  handler_->body = [](JobContext&) { return RunOutcome::error("the drive did not answer"); };
  const Timestamp now = clock_->now();
  run(claim());

  const JobRecord job = stored(id);
  EXPECT_EQ(job.status, JobStatus::Queued);
  EXPECT_EQ(job.attempts, 2);
  EXPECT_EQ(job.error, (JobFailure{"failed", "the drive did not answer"}));
  ASSERT_TRUE(job.not_before);
  EXPECT_GE(*job.not_before, now.plus_seconds(4));
  EXPECT_LE(*job.not_before, now.plus_nanos(4'800'000'000));
  EXPECT_EQ(*job.not_before, now.plus_nanos(4'400'000'000));  // r = 0.5
  EXPECT_EQ(statuses(id), (std::vector<std::string>{"running", "queued"}));
  EXPECT_TRUE(handler_->finished().empty());

  // The delivery comes back after the same delay, and then the job runs again.
  sleeper_->advance(milliseconds(4399));
  EXPECT_EQ(counts(), (QueueCounts{0, 0}));
  sleeper_->advance(milliseconds(1));
  EXPECT_EQ(counts(), (QueueCounts{1, 0}));
  clock_->set(*job.not_before);
  handler_->body = [](JobContext&) { return RunOutcome::succeeded(); };
  run(claim());
  EXPECT_EQ(stored(id).status, JobStatus::Succeeded);
  EXPECT_EQ(stored(id).attempts, 3);
}

TEST_F(RunOneJobTest, AnErrorOnTheLastAttemptKillsTheJob) {
  const std::string id = enqueue([](JobRecord& j) {
    j.attempts = 4;
    j.max_attempts = 5;
  });
  handler_->body = [](JobContext&) { return RunOutcome::error("still broken"); };
  run(claim());

  const JobFailure failure{"failed", "still broken"};
  const JobRecord job = stored(id);
  EXPECT_EQ(job.status, JobStatus::Dead);
  EXPECT_EQ(job.error, failure);
  EXPECT_TRUE(job.finished_at);
  EXPECT_EQ(statuses(id), (std::vector<std::string>{"running", "dead"}));
  ASSERT_EQ(transport_->kept_dead_letters().size(), 1u);
  EXPECT_EQ(transport_->kept_dead_letters()[0].first.id, id);
  EXPECT_EQ(transport_->kept_dead_letters()[0].second, failure);
  ASSERT_EQ(handler_->finished().size(), 1u);
  EXPECT_EQ(handler_->finished()[0].status, JobStatus::Dead);
  EXPECT_EQ(counts(), (QueueCounts{0, 0}));
}

TEST_F(RunOneJobTest, ACancelBeforeTheRunCancelsWithoutRunning) {
  const std::string id = enqueue([](JobRecord& j) { j.cancel_requested = true; });
  run(claim());
  const JobRecord job = stored(id);
  EXPECT_EQ(job.status, JobStatus::Cancelled);
  EXPECT_FALSE(job.error);
  EXPECT_FALSE(job.result);
  EXPECT_EQ(handler_->runs, 0);
  ASSERT_EQ(handler_->finished().size(), 1u);
  EXPECT_EQ(handler_->finished()[0].status, JobStatus::Cancelled);
  EXPECT_EQ(statuses(id), std::vector<std::string>{"cancelled"});
}

TEST_F(RunOneJobTest, ARunningAttemptIsTakenOverOnlyOnceItsHeartbeatIsStale) {
  const Timestamp beat = clock_->now();
  const std::string id = enqueue([&](JobRecord& j) {
    j.status = JobStatus::Running;
    j.attempts = 1;
    j.started_at = beat;
    j.heartbeat_at = beat;
    j.attempt_token = j.run_token = "r:99:1:elsewhere";
  });
  clock_->set(beat.plus_seconds(19));
  run(claim());
  EXPECT_EQ(handler_->runs, 0);
  EXPECT_EQ(stored(id).attempt_token, "r:99:1:elsewhere");
  EXPECT_EQ(counts(), (QueueCounts{0, 0}));  // acknowledged: alive elsewhere

  ASSERT_TRUE(transport_->publish(notice_of(stored(id))));  // a second delivery of the job
  clock_->set(beat.plus_seconds(20));
  run(claim());
  EXPECT_EQ(handler_->runs, 1);
  EXPECT_EQ(stored(id).status, JobStatus::Succeeded);
  EXPECT_EQ(stored(id).attempts, 2);
}

TEST_F(RunOneJobTest, OfTwoDeliveriesThatReadTheSameAttemptsOnlyOneClaims) {
  const std::string id = enqueue();
  // Just before this delivery's claim, another takes attempt 1.
  flaky_->before = [&](std::string_view op) {
    if (op != "claim_job") return;
    flaky_->before = nullptr;
    JobRecord other = stored(id);
    other.status = JobStatus::Running;
    other.attempts = 1;
    other.attempt_token = "r:2:1:theirs";
    ASSERT_TRUE(*flaky_->claim_job(kJobRetention, other, 0));
  };
  run(claim());
  EXPECT_EQ(handler_->runs, 0);
  EXPECT_EQ(stored(id).attempt_token, "r:2:1:theirs");
  EXPECT_EQ(counts(), (QueueCounts{0, 0}));  // acknowledged
}

TEST_F(RunOneJobTest, AnUnansweredWriteIsResolvedByWhatTheStoreHolds) {
  // The claim and the run start were applied, their answers lost: the tokens read back
  // are this attempt's, so it runs.
  const std::string applied = enqueue();
  flaky_->lose("claim_job");
  flaky_->lose("start_job_run");
  run(claim());
  flaky_->lose("claim_job", false);
  flaky_->lose("start_job_run", false);
  EXPECT_EQ(stored(applied).status, JobStatus::Succeeded);
  EXPECT_EQ(stored(applied).attempts, 1);

  // The claim failed outright and the read-back finds no token of it: the delivery
  // comes back after queue_backoff of its count (1.1 s with r = 0.5).
  const std::string refused = enqueue();
  flaky_->fail("claim_job");
  run(claim());
  flaky_->fail("claim_job", false);
  EXPECT_EQ(stored(refused).attempts, 0);
  EXPECT_EQ(counts(), (QueueCounts{0, 0}));
  sleeper_->advance(milliseconds(1100));
  EXPECT_EQ(counts(), (QueueCounts{1, 0}));
  run(claim());
  EXPECT_EQ(stored(refused).status, JobStatus::Succeeded);
  EXPECT_EQ(handler_->runs, 2);
}

TEST_F(RunOneJobTest, ReadsBeforeTheClaim) {
  struct Case {
    const char* name;
    std::function<void(JobRecord&)> change;
    bool fail_read;
    QueueCounts after;  // where the delivery is right after the run
    nanoseconds back_after;  // when it is queued again (0: it is not)
  };
  const std::vector<Case> cases = {
      {"not before 5 s ahead", [&](JobRecord& j) { j.not_before = clock_->now().plus_seconds(5); }, false, {0, 0},
       seconds(5)},
      {"a failed read", {}, true, {0, 0}, milliseconds(1100)},
      {"succeeded already", [](JobRecord& j) { j.status = JobStatus::Succeeded; }, false, {0, 0}, {}},
  };
  for (const Case& c : cases) {
    const std::string id = enqueue(c.change);
    const JobRecord before = stored(id);
    flaky_->fail("get_job", c.fail_read);
    run(claim());
    flaky_->fail("get_job", false);
    EXPECT_EQ(stored(id), before) << c.name;  // nothing written
    EXPECT_EQ(handler_->runs, 0) << c.name;
    EXPECT_EQ(counts(), c.after) << c.name;
    if (c.back_after > nanoseconds::zero()) {
      sleeper_->advance(c.back_after - nanoseconds(1));
      EXPECT_EQ(counts().queued, 0u) << c.name;
      sleeper_->advance(nanoseconds(1));
      EXPECT_EQ(counts().queued, 1u) << c.name;
      claim()->ack();
    }
  }

  // A delivery whose job is gone is acknowledged; a dead one goes to the dead letters again.
  ASSERT_TRUE(transport_->publish(JobNotice{"gone", kTestJobType, std::nullopt, JobPriority::Normal}));
  run(claim());
  EXPECT_EQ(counts(), (QueueCounts{0, 0}));
  const std::string dead = enqueue([](JobRecord& j) { j.status = JobStatus::Dead; });
  run(claim());
  ASSERT_EQ(transport_->kept_dead_letters().size(), 1u);
  EXPECT_EQ(transport_->kept_dead_letters()[0].second, kDeadLettered);
  EXPECT_TRUE(handler_->finished().empty());
}

TEST_F(RunOneJobTest, APanicIsRetriedLikeAnError) {
  const std::string id = enqueue();
  handler_->body = [](JobContext&) -> RunOutcome { throw std::runtime_error("bug"); };
  run(claim());
  EXPECT_EQ(stored(id).status, JobStatus::Queued);
  EXPECT_EQ(stored(id).error, kPanicked);
}

TEST_F(RunOneJobTest, ATerminalWriteIsRetriedUntilStored) {
  const std::string id = enqueue();
  std::latch ran(1);
  handler_->body = [&](JobContext&) {
    flaky_->fail("save_job");
    ran.count_down();
    return RunOutcome::succeeded();
  };
  std::thread job([&] { run(claim()); });
  ran.wait();
  eventually([&] { return sleeper_->waits().size() >= 4; });
  EXPECT_EQ(inputs_.pending_finishes->load(), 1);
  EXPECT_EQ(stored(id).status, JobStatus::Running);
  flaky_->fail("save_job", false);
  job.join();
  const std::vector<nanoseconds> waits = sleeper_->waits();
  ASSERT_GE(waits.size(), 4u);
  EXPECT_EQ(std::vector<nanoseconds>(waits.begin(), waits.begin() + 4),
            (std::vector<nanoseconds>{milliseconds(2500), seconds(5), seconds(10), seconds(10)}));
  EXPECT_EQ(inputs_.pending_finishes->load(), 0);
  EXPECT_EQ(stored(id).status, JobStatus::Succeeded);
}

// A body that waits for its stop signal, then answers what the test chose.
struct StoppableBody {
  std::latch started{1};
  std::function<RunOutcome()> on_stop = [] { return RunOutcome::stopped(); };
  RunOutcome operator()(JobContext& context) {
    started.count_down();
    std::mutex mu;
    std::condition_variable_any cv;
    std::unique_lock lock(mu);
    cv.wait(lock, context.stop_signal(), [] { return false; });
    return on_stop();
  }
};

TEST_F(RunOneJobTest, AtShutdownAStoppedRunGivesItsAttemptBack) {
  const std::string id = enqueue([](JobRecord& j) { j.attempts = 2; });
  auto body = std::make_shared<StoppableBody>();
  handler_->body = [body](JobContext& c) { return (*body)(c); };
  const JobDeliveryPtr delivery = claim();
  std::thread job([&] { run(delivery); });
  body->started.wait();
  eventually([&] { return inputs_.running->size() == 1; });
  for (const JobStopHandle& handle : inputs_.running->snapshot()) stop_job(handle, StopReason::Shutdown);
  job.join();

  const JobRecord record = stored(id);
  EXPECT_EQ(record.status, JobStatus::Queued);
  EXPECT_EQ(record.attempts, 2);  // attempt 3 was given back
  EXPECT_FALSE(record.error);
  EXPECT_EQ(statuses(id), (std::vector<std::string>{"running", "queued"}));
  EXPECT_EQ(counts(), (QueueCounts{1, 0}));  // redelivered at once
  EXPECT_TRUE(handler_->finished().empty());
}

// What a test and a body it abandons share; held by both, so it outlives either.
struct AbandonedBody {
  std::latch started{1};
  std::latch release{1};
  std::promise<std::expected<void, std::string>> late_report;
  std::latch ended{1};
};

TEST_F(RunOneJobTest, AnAbandonedRunCannotWriteOverItsOutcome) {
  // A turn (one attempt) whose body ignores the shutdown: failed "interrupted" after
  // the grace period. When the body wakes up later, what it reports stays out.
  const std::string id = enqueue([](JobRecord& j) { j.max_attempts = 1; });
  auto sync = std::make_shared<AbandonedBody>();
  handler_->body = [sync](JobContext& context) {
    sync->started.count_down();
    sync->release.wait();
    sync->late_report.set_value(context.report_progress({{"late", true}}));
    sync->ended.count_down();
    return RunOutcome::succeeded({{"late", true}});
  };
  start(claim());
  sync->started.wait();
  eventually([&] { return inputs_.running->size() == 1; });
  for (const JobStopHandle& handle : inputs_.running->snapshot()) stop_job(handle, StopReason::Shutdown);
  advance_until_finished();  // past the grace period

  JobRecord record = stored(id);
  EXPECT_EQ(record.status, JobStatus::Failed);
  EXPECT_EQ(record.error, kStoppedBeforeEnd);
  sync->release.count_down();
  EXPECT_EQ(sync->late_report.get_future().get(), std::unexpected(std::string("the attempt has ended")));
  sync->ended.wait();
  EXPECT_EQ(stored(id), record);  // nothing of the late body reached the store
}

TEST_F(RunOneJobTest, TheTimeLimitStopsTheRunAndRetriesIt) {
  for (const bool ignores_stop : {false, true}) {
    const char* name = ignores_stop ? "ignores its stop" : "answers its stop";
    const std::string id = enqueue([](JobRecord& j) { j.timeout_ms = 200; });  // a limit is at least 1 s
    auto sync = std::make_shared<AbandonedBody>();
    handler_->body = [sync, ignores_stop](JobContext& context) {
      sync->started.count_down();
      RunOutcome outcome = RunOutcome::stopped();
      if (ignores_stop) {
        sync->release.wait();
        sync->late_report.set_value(context.report_progress(1));
        outcome = RunOutcome::succeeded();
      } else {
        std::mutex mu;
        std::condition_variable_any cv;
        std::unique_lock lock(mu);
        cv.wait(lock, context.stop_signal(), [] { return false; });
        sync->late_report.set_value(context.stop_reason() == StopReason::TimedOut
                                        ? std::expected<void, std::string>()
                                        : std::unexpected(std::string("another reason")));
      }
      sync->ended.count_down();
      return outcome;
    };
    start(claim());
    sync->started.wait();
    sleeper_->advance(milliseconds(999));
    std::this_thread::sleep_for(milliseconds(10));
    EXPECT_FALSE(finished_) << name;
    EXPECT_EQ(stored(id).status, JobStatus::Running) << name;
    sleeper_->advance(milliseconds(1));
    if (ignores_stop) advance_until_finished();  // abandoned after the grace period
    else join();
    sync->release.count_down();
    const auto report = sync->late_report.get_future().get();
    EXPECT_EQ(report.has_value(), !ignores_stop) << name;  // the late progress is refused
    sync->ended.wait();
    const JobRecord record = stored(id);
    EXPECT_EQ(record.status, JobStatus::Queued) << name;
    EXPECT_EQ(record.error, kTimedOut) << name;
    EXPECT_FALSE(record.progress) << name;
    sleeper_->advance(seconds(3));
    claim()->ack();
  }
}

TEST_F(RunOneJobTest, TheHeartbeatStopsARunWhoseCancelWasAsked) {
  const std::string id = enqueue();
  auto body = std::make_shared<StoppableBody>();
  handler_->body = [body](JobContext& c) {
    RunOutcome outcome = (*body)(c);
    EXPECT_EQ(c.stop_reason(), StopReason::Cancelled);
    return outcome;
  };
  std::thread job([&] { run(claim()); });
  body->started.wait();
  ASSERT_TRUE(flaky_->request_job_cancel(kJobRetention, id));  // in the store only: no notice
  clock_->advance_nanos(10'000'000'000);
  sleeper_->advance(seconds(10));  // the next heartbeat reads the flag
  job.join();
  const JobRecord record = stored(id);
  EXPECT_EQ(record.status, JobStatus::Cancelled);
  EXPECT_EQ(record.heartbeat_at, clock_->now());
  EXPECT_FALSE(record.error);
  EXPECT_EQ(handler_->finished().size(), 1u);
}

}  // namespace
}  // namespace rux::jobs
