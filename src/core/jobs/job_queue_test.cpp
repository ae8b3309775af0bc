#include "core/jobs/job_queue.hpp"

#include <gtest/gtest.h>

#include <barrier>
#include <thread>

#include "base/time_text.hpp"
#include "core/jobs/memory_job_transport.hpp"
#include "core/store/job_store.hpp"
#include "core/store/stores.hpp"

namespace rux::jobs {
namespace {

using std::chrono::milliseconds;

class JobQueueTest : public ::testing::Test {
 protected:
  JobQueueTest() {
    store_ = store::Stores::in_memory(clock_, clock_).jobs;
    queue_ = std::make_shared<JobQueue>(store_, transport_, clock_,
                                        std::make_shared<UuidV7Generator>(clock_, SystemRandom::shared()));
  }

  NewJob purge(std::optional<std::string> key = std::nullopt, std::optional<std::string> org = "o1") {
    NewJob job;
    job.job_type = "file.purge";
    job.payload = {{"organisation_id", "o1"}, {"workspace_id", "w1"}};
    job.idempotency_key = std::move(key);
    job.organisation_id = std::move(org);
    return job;
  }
  JobRecord stored(const std::string& id) { return **store_->get_job(id); }
  std::uint64_t queued() { return transport_->queue_counts("file.purge", JobPriority::Normal)->queued; }
  void ack_all() {
    auto got = transport_->claim_deliveries("file.purge", JobPriority::Normal, 10, milliseconds(0));
    ASSERT_TRUE(got);
    for (const JobDeliveryPtr& d : *got) d->ack();
  }

  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  std::shared_ptr<MemoryJobTransport> transport_ =
      std::make_shared<MemoryJobTransport>(MemoryTransportSettings{}, std::make_shared<ManualSleeper>());
  std::shared_ptr<store::JobStore> store_;
  std::shared_ptr<JobQueue> queue_;
};

TEST_F(JobQueueTest, EnqueueStoresTheRecordAndAnnouncesIt) {
  NewJob request = purge();
  request.created_by = "u1";
  request.resource_id = "w1";
  request.priority = JobPriority::High;
  auto done = queue_->enqueue(request);
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_FALSE(done->reused);
  EXPECT_EQ(done->created_at, clock_->now());
  ASSERT_TRUE(Uuid::parse(done->job_id));
  EXPECT_EQ(Uuid::parse(done->job_id)->version(), 7);

  const JobRecord job = stored(done->job_id);
  EXPECT_EQ(job.status, JobStatus::Queued);
  EXPECT_EQ(job.attempts, 0);
  EXPECT_EQ(job.max_attempts, 5);          // the kinds table's
  EXPECT_EQ(job.timeout_ms, 1'800'000);    // 1800 s
  EXPECT_EQ(job.created_by, "u1");
  EXPECT_EQ(job.resource_id, "w1");
  EXPECT_EQ(job.priority, JobPriority::High);
  EXPECT_EQ(job.payload, request.payload);
  EXPECT_FALSE(job.not_before);
  EXPECT_FALSE(job.cancel_requested);
  EXPECT_EQ(transport_->queue_counts("file.purge", JobPriority::High)->queued, 1u);
  EXPECT_TRUE(store_->list_unpublished_jobs(clock_->now().plus_seconds(1), 10)->empty());
}

TEST_F(JobQueueTest, LimitsFromTheRequestTheKindsTableOrNothing) {
  struct Case {
    const char* name;
    std::string job_type;
    std::optional<std::uint32_t> max_attempts;
    std::optional<milliseconds> timeout;
    std::string outcome;  // "max_attempts timeout_ms" or the error
  };
  const std::vector<Case> cases = {
      {"kind defaults", "gdpr.export", std::nullopt, std::nullopt, "3 1800000"},
      {"agent turn", "agent.turn", std::nullopt, std::nullopt, "1 3600000"},
      {"outside the table", "not.in.table", std::nullopt, std::nullopt, "0 0"},
      {"request wins", "gdpr.export", 25, milliseconds(1500), "25 1500"},
      {"one attempt", "gdpr.export", 1, std::nullopt, "1 1800000"},
      {"no attempt", "gdpr.export", 0, std::nullopt, "max_attempts must be 1-25"},
      {"too many", "gdpr.export", 26, std::nullopt, "max_attempts must be 1-25"},
      {"bad type", "Bad.Type", std::nullopt, std::nullopt, "invalid job type Bad.Type"},
  };
  for (const Case& c : cases) {
    NewJob request = purge();
    request.job_type = c.job_type;
    request.max_attempts = c.max_attempts;
    request.timeout = c.timeout;
    auto done = queue_->enqueue(request);
    const std::string outcome =
        done ? std::to_string(stored(done->job_id).max_attempts) + " " + std::to_string(stored(done->job_id).timeout_ms)
             : done.error().message;
    EXPECT_EQ(outcome, c.outcome) << c.name;
    if (!done) {
      EXPECT_EQ(done.error().kind, JobQueueError::Kind::InvalidJob) << c.name;
    }
  }
  // Refused requests stored nothing.
  EXPECT_EQ(store_->list_day_job_ids(store::job_creation_day(clock_->now()), std::nullopt, 100)->ids.size(), 5u);
}

TEST_F(JobQueueTest, ADelayHoldsTheJobBackEvenPastTheCalendar) {
  NewJob soon = purge();
  soon.delay = milliseconds(10'000);
  const JobRecord a = stored(queue_->enqueue(soon)->job_id);
  EXPECT_EQ(a.not_before, clock_->now().plus_seconds(10));

  // Too far to add: the job waits until the latest instant a record holds instead of
  // losing its delay and running at once.
  NewJob never = purge();
  never.delay = milliseconds::max();
  const JobRecord b = stored(queue_->enqueue(never)->job_id);
  ASSERT_TRUE(b.not_before);
  EXPECT_EQ(format_rfc3339(*b.not_before), "9999-12-31T23:59:59.999999999Z");
}

TEST_F(JobQueueTest, TheSameKeyFromSixteenThreadsMakesOneJob) {
  constexpr int kThreads = 16;
  std::vector<QueueResult<EnqueuedJob>> results(kThreads, std::unexpected(JobQueueError{}));
  std::barrier start(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      results[i] = queue_->enqueue(purge("purge:w1"));
    });
  for (std::thread& t : threads) t.join();

  int fresh = 0;
  std::string id;
  for (const auto& r : results) {
    ASSERT_TRUE(r) << r.error().message;
    if (!r->reused) {
      ++fresh;
      id = r->job_id;
      EXPECT_TRUE(r->created_at);
    } else {
      EXPECT_FALSE(r->created_at);
    }
  }
  EXPECT_EQ(fresh, 1);
  for (const auto& r : results) EXPECT_EQ(r->job_id, id);
  EXPECT_EQ(store_->list_day_job_ids(store::job_creation_day(clock_->now()), std::nullopt, 100)->ids,
            std::vector<std::string>{id});
  EXPECT_EQ(queued(), 1u);
}

TEST_F(JobQueueTest, AReusedJobIsAnnouncedAgainOnlyWhileQueued) {
  const std::string id = queue_->enqueue(purge("k"))->job_id;
  // Another organisation or job type is another key.
  EXPECT_NE(queue_->enqueue(purge("k", "o2"))->job_id, id);
  NewJob other_type = purge("k");
  other_type.job_type = "gdpr.export";
  EXPECT_NE(queue_->enqueue(other_type)->job_id, id);

  // Still queued but no longer announced (its delivery was acknowledged): announced again.
  ack_all();
  auto again = queue_->enqueue(purge("k"));
  EXPECT_EQ(*again, (EnqueuedJob{id, std::nullopt, true}));
  EXPECT_EQ(queued(), 1u);

  // Running or finished: reused, nothing announced.
  for (JobStatus status : {JobStatus::Running, JobStatus::Succeeded}) {
    ack_all();
    JobRecord job = stored(id);
    job.status = status;
    ASSERT_TRUE(store_->save_job(kJobRetention, job));
    EXPECT_EQ(*queue_->enqueue(purge("k")), (EnqueuedJob{id, std::nullopt, true}));
    EXPECT_EQ(queued(), 0u) << enum_text(status);
  }
}

TEST_F(JobQueueTest, AFailedAnnouncementLeavesTheJobStoredAndFindable) {
  transport_->set_up(false);
  auto failed = queue_->enqueue(purge("k"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, JobQueueError::Kind::Transport);
  EXPECT_EQ(failed.error().message, "transport is down");
  const auto unpublished = *store_->list_unpublished_jobs(clock_->now().plus_seconds(1), 10);
  ASSERT_EQ(unpublished.size(), 1u);
  EXPECT_EQ(stored(unpublished[0]).status, JobStatus::Queued);

  transport_->set_up(true);
  EXPECT_EQ(*queue_->enqueue(purge("k")), (EnqueuedJob{unpublished[0], std::nullopt, true}));
  EXPECT_EQ(queued(), 1u);
  EXPECT_TRUE(store_->list_unpublished_jobs(clock_->now().plus_seconds(1), 10)->empty());
}

TEST_F(JobQueueTest, CancelMarksTheJobThenTellsTheWorkers) {
  const std::string id = queue_->enqueue(purge())->job_id;
  auto listening = std::move(*transport_->cancellations());
  ASSERT_TRUE(queue_->cancel_job(id));
  EXPECT_TRUE(stored(id).cancel_requested);
  EXPECT_EQ(listening->next({}), id);
  EXPECT_TRUE(queue_->cancel_job("unknown"));

  const std::string second = queue_->enqueue(purge())->job_id;
  transport_->set_up(false);
  EXPECT_FALSE(queue_->cancel_job(second));
  EXPECT_TRUE(stored(second).cancel_requested);  // the mark is there all the same
}

TEST_F(JobQueueTest, HasWorkerForAsksTheTransport) {
  EXPECT_FALSE(*queue_->has_worker_for("agent.turn"));
  ASSERT_TRUE(transport_->announce_kind("agent.turn"));
  EXPECT_TRUE(*queue_->has_worker_for("agent.turn"));
}

TEST_F(JobQueueTest, AJobEndIsReportedOnceToEachWatch) {
  const std::string id = queue_->enqueue(purge())->job_id;
  std::vector<std::string> calls;
  auto watch = queue_->watch_job_end(
      id, [&](const JobRecord& job) { calls.push_back("a:" + std::string(enum_text(job.status))); });
  ASSERT_TRUE(watch && *watch);
  auto dropped = queue_->watch_job_end(id, [&](const JobRecord&) { calls.push_back("dropped"); });
  EXPECT_TRUE(queue_->unwatch_job_end(**dropped));
  EXPECT_FALSE(queue_->unwatch_job_end(**dropped));
  EXPECT_TRUE(calls.empty());

  JobRecord job = stored(id);
  job.status = JobStatus::Succeeded;
  ASSERT_TRUE(store_->save_job(kJobRetention, job));
  queue_->job_ended(job);
  queue_->job_ended(job);  // reported twice: each watch fires once
  EXPECT_EQ(calls, std::vector<std::string>{"a:succeeded"});
  EXPECT_FALSE(queue_->unwatch_job_end(**watch));

  // A watch set after the end fires at once; an unknown job gets none.
  auto late = queue_->watch_job_end(id, [&](const JobRecord&) { calls.push_back("late"); });
  ASSERT_TRUE(late && *late);
  EXPECT_EQ(calls.back(), "late");
  auto unknown = queue_->watch_job_end("unknown", [&](const JobRecord&) { calls.push_back("unknown"); });
  ASSERT_TRUE(unknown);
  EXPECT_FALSE(*unknown);
  EXPECT_EQ(calls.size(), 2u);
}

}  // namespace
}  // namespace rux::jobs
