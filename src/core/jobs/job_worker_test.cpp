// The worker loop with its consumers and listeners, on the in-memory store and
// transport. The monotonic time is manual: any wait the worker should not make (the
// drain of an idle shutdown) would hang the test instead of passing.
#include "core/jobs/job_worker.hpp"

#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "core/jobs/run_one_job.hpp"
#include "core/jobs/testing/job_test_support.hpp"

namespace rux::jobs {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::JobRunFixture;
using testing::eventually;
using testing::kTestJobType;

// A gate the bodies wait at, counting who is inside.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  int inside = 0;
  int most_inside = 0;
  std::vector<std::string> entered;  // job ids in the order they came in

  RunOutcome pass(JobContext& context) {
    std::unique_lock lock(mu);
    entered.push_back(context.snapshot->id);
    most_inside = std::max(most_inside, ++inside);
    cv.wait(lock, [&] { return open; });
    --inside;
    return RunOutcome::succeeded();
  }
  void release() {
    std::lock_guard lock(mu);
    open = true;
    cv.notify_all();
  }
  int now_inside() {
    std::lock_guard lock(mu);
    return inside;
  }
};

class JobWorkerTest : public JobRunFixture {
 protected:
  void start_worker() {
    worker_ = std::jthread([this](std::stop_token stop) { result_ = job_worker_loop(inputs_, stop); });
  }
  // Requests the shutdown and waits for the worker to return; moves the manual time a
  // second at a time when `advance` says so.
  void stop_worker(bool advance = false) {
    worker_.request_stop();
    if (advance) {
      while (worker_.joinable() && !done_) {
        sleeper_->advance(seconds(1));
        std::this_thread::sleep_for(milliseconds(1));
      }
    }
    worker_.join();
  }
  void set_concurrency(std::uint32_t n) {
    auto registry = std::make_shared<JobRegistry>();
    EXPECT_TRUE(registry->register_handler(kTestJobType, handler_));
    registry->set_concurrency_override(kTestJobType, n);
    inputs_.registry = registry;
  }
  std::string enqueue_with(JobPriority priority) {
    NewJob request;
    request.job_type = kTestJobType;
    request.priority = priority;
    return queue_->enqueue(request)->job_id;
  }

  std::jthread worker_;
  TransportResult<void> result_;
  std::atomic<bool> done_{false};
};

TEST_F(JobWorkerTest, RunsEveryJobAndAnIdleShutdownEndsAtOnce) {
  start_worker();
  std::vector<std::string> ids;
  for (int i = 0; i < 20; ++i) ids.push_back(enqueue());
  eventually([&] {
    for (const std::string& id : ids)
      if (stored(id).status != JobStatus::Succeeded) return false;
    return true;
  });
  eventually([&] { return *queue_->has_worker_for(kTestJobType); });
  EXPECT_FALSE(*queue_->has_worker_for("gdpr.export"));
  stop_worker();  // no running job: no drain wait (the manual time would never end one)
  EXPECT_TRUE(result_);
  EXPECT_EQ(handler_->runs, 20);
}

TEST_F(JobWorkerTest, ATypeRunsAtMostItsConcurrency) {
  struct Case {
    std::uint32_t concurrency;
    int most;
  };
  for (const Case c : {Case{2, 2}, Case{0, 1}}) {
    auto gate = std::make_shared<Gate>();
    handler_->body = [gate](JobContext& context) { return gate->pass(context); };
    set_concurrency(c.concurrency);
    start_worker();
    std::vector<std::string> ids;
    for (int i = 0; i < 4; ++i) ids.push_back(enqueue());
    eventually([&] { return gate->now_inside() == c.most; });
    std::this_thread::sleep_for(milliseconds(20));
    EXPECT_EQ(gate->now_inside(), c.most) << c.concurrency;
    EXPECT_EQ(transport_->queue_counts(kTestJobType, JobPriority::Normal)->queued, 4u - c.most) << c.concurrency;
    gate->release();
    eventually([&] { return stored(ids.back()).status == JobStatus::Succeeded; });
    stop_worker();
    EXPECT_EQ(gate->most_inside, c.most) << c.concurrency;
  }
}

TEST_F(JobWorkerTest, AFreePermitTakesTheHighPriorityJobFirst) {
  auto gate = std::make_shared<Gate>();
  handler_->body = [gate](JobContext& context) { return gate->pass(context); };
  set_concurrency(1);
  start_worker();
  const std::string first = enqueue();
  eventually([&] { return gate->now_inside() == 1; });
  const std::string normal = enqueue_with(JobPriority::Normal);
  const std::string high = enqueue_with(JobPriority::High);
  gate->release();
  eventually([&] { return stored(normal).status == JobStatus::Succeeded; });
  stop_worker();
  EXPECT_EQ(gate->entered, (std::vector<std::string>{first, high, normal}));
}

TEST_F(JobWorkerTest, ACancelReachesTheRunningAttempt) {
  std::latch started(1);
  handler_->body = [&](JobContext& context) {
    started.count_down();
    std::mutex mu;
    std::condition_variable_any cv;
    std::unique_lock lock(mu);
    cv.wait(lock, context.stop_signal(), [] { return false; });
    return RunOutcome::stopped();
  };
  start_worker();
  const std::string id = enqueue();
  started.wait();
  eventually([&] { return inputs_.running->size() == 1; });
  ASSERT_TRUE(queue_->cancel_job("not-running-here"));  // changes nothing
  std::this_thread::sleep_for(milliseconds(5));
  EXPECT_EQ(stored(id).status, JobStatus::Running);
  ASSERT_TRUE(queue_->cancel_job(id));
  eventually([&] { return stored(id).status == JobStatus::Cancelled; });
  EXPECT_EQ(statuses(id), (std::vector<std::string>{"running", "cancelled"}));
  stop_worker();
}

TEST_F(JobWorkerTest, AtShutdownRunningJobsDrainThenStop) {
  // One job answers its stop, one ignores it: after the drain both are told to stop
  // and given back to the queue, the second once its grace period has passed, its
  // body left to end on its own.
  auto ignoring = std::make_shared<std::latch>(1);
  std::atomic<int> started{0};
  handler_->body = [&started, ignoring](JobContext& context) {
    const bool ignores = context.snapshot->payload.is_null();
    ++started;
    if (ignores) {
      ignoring->wait();
      return RunOutcome::succeeded();
    }
    std::mutex mu;
    std::condition_variable_any cv;
    std::unique_lock lock(mu);
    cv.wait(lock, context.stop_signal(), [] { return false; });
    EXPECT_EQ(context.stop_reason(), StopReason::Shutdown);
    return RunOutcome::stopped();
  };
  start_worker();
  const std::string cooperative = enqueue([](JobRecord& j) { j.attempts = 1; });
  NewJob stubborn_request;
  stubborn_request.job_type = kTestJobType;  // a null payload marks the stubborn one
  const std::string stubborn = queue_->enqueue(stubborn_request)->job_id;
  eventually([&] { return started == 2 && inputs_.running->size() == 2; });

  const auto t0 = sleeper_->now();
  worker_.request_stop();
  std::this_thread::sleep_for(milliseconds(20));
  EXPECT_TRUE(worker_.joinable());
  std::thread mover([&] {
    while (!done_) {
      sleeper_->advance(seconds(1));
      std::this_thread::sleep_for(milliseconds(1));
    }
  });
  worker_.join();
  // 25 s of drain, then the stubborn body's 10 s of grace before it is given up.
  EXPECT_GE(sleeper_->now() - t0, seconds(35));

  const JobRecord given_back = stored(cooperative);
  EXPECT_EQ(given_back.status, JobStatus::Queued);
  EXPECT_EQ(given_back.attempts, 1);  // its second attempt did not count
  // The worker does not wait for its settling beyond its own waits; it comes all the same.
  eventually([&] { return stored(stubborn).status == JobStatus::Queued; });
  eventually([&] { return inputs_.running->size() == 0; });
  done_ = true;
  mover.join();
  const JobRecord abandoned = stored(stubborn);
  EXPECT_EQ(abandoned.attempts, 0);
  ignoring->count_down();  // the body's late success changes nothing
  std::this_thread::sleep_for(milliseconds(5));
  EXPECT_EQ(stored(stubborn), abandoned);
}

TEST_F(JobWorkerTest, ADeadLetterKillsAnOpenJobAndOnlySettlesAFinishedOne) {
  const std::string open = enqueue();
  const std::string finished = enqueue([](JobRecord& j) { j.status = JobStatus::Succeeded; });
  for (const std::string& id : {open, finished}) {
    auto got = transport_->claim_deliveries(kTestJobType, JobPriority::Normal, 1, milliseconds(0));
    ASSERT_EQ(got->size(), 1u);
    handle_dead_letter(inputs_, got->front());
    EXPECT_EQ(transport_->queue_counts(kTestJobType, JobPriority::Normal)->in_flight, 0u) << id;
  }
  EXPECT_EQ(stored(open).status, JobStatus::Dead);
  EXPECT_EQ(stored(open).error, kMaxDeliveries);
  EXPECT_EQ(stored(finished).status, JobStatus::Succeeded);
  ASSERT_EQ(transport_->kept_dead_letters().size(), 1u);
  EXPECT_EQ(transport_->kept_dead_letters()[0].second, kMaxDeliveries);
  ASSERT_EQ(handler_->finished().size(), 1u);
  EXPECT_EQ(handler_->finished()[0].id, open);
}

TEST(StopJob, TheFirstReasonWins) {
  JobStopHandle handle;
  const JobStopHandle copy = handle;
  EXPECT_FALSE(handle.token().stop_requested());
  stop_job(handle, StopReason::Cancelled);
  stop_job(copy, StopReason::TimedOut);
  EXPECT_TRUE(copy.token().stop_requested());
  EXPECT_EQ(copy.reason(), StopReason::Cancelled);
}

}  // namespace
}  // namespace rux::jobs
