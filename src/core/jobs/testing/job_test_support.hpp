// What the tests of running jobs share: a job store whose operations can be made to
// fail or to let something happen just before them, a handler whose body each test
// writes, and a fixture with the queue, the transport, the in-memory store and the
// worker's inputs on manual clocks (UTC for the records, monotonic for the waits).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/jobs/job_decisions.hpp"
#include "core/jobs/job_handler.hpp"
#include "core/jobs/job_queue.hpp"
#include "core/jobs/job_worker.hpp"
#include "core/jobs/memory_job_transport.hpp"
#include "core/jobs/run_one_job.hpp"
#include "core/store/job_store.hpp"
#include "core/store/stores.hpp"

namespace rux::jobs::testing {

// A JobStore over another whose operations fail while their name is in `failing` (or,
// in `losing`, are carried out and then answer a failure: an answer lost on its way),
// and which calls `before(op)` ahead of each.
class FlakyJobStore final : public store::JobStore {
 public:
  explicit FlakyJobStore(std::shared_ptr<store::JobStore> inner) : inner_(std::move(inner)) {}

  void fail(std::string op, bool on = true) {
    std::lock_guard lock(mu_);
    if (on) failing_.insert(std::move(op));
    else failing_.erase(op);
  }
  void lose(std::string op, bool on = true) {
    std::lock_guard lock(mu_);
    if (on) losing_.insert(std::move(op));
    else losing_.erase(op);
  }
  std::function<void(std::string_view op)> before;

  template <class T>
  using R = store::StoreResult<T>;
  using Ret = store::JobRetention;

  R<std::optional<std::string>> enqueue_job(Ret r, const JobRecord& j) override {
    return guard("enqueue_job", [&] { return inner_->enqueue_job(r, j); });
  }
  R<void> mark_job_published(std::string_view id) override {
    return guard("mark_job_published", [&] { return inner_->mark_job_published(id); });
  }
  R<std::vector<std::string>> list_unpublished_jobs(Timestamp t, std::uint64_t l) override {
    return guard("list_unpublished_jobs", [&] { return inner_->list_unpublished_jobs(t, l); });
  }
  R<std::optional<JobRecord>> get_job(std::string_view id) override {
    return guard("get_job", [&] { return inner_->get_job(id); });
  }
  R<std::optional<std::string>> find_job_by_key(std::string_view t, std::optional<std::string_view> o,
                                                std::string_view k) override {
    return guard("find_job_by_key", [&] { return inner_->find_job_by_key(t, o, k); });
  }
  R<void> save_job(Ret r, const JobRecord& j) override {
    return guard("save_job", [&] { return inner_->save_job(r, j); });
  }
  R<bool> claim_job(Ret r, const JobRecord& j, std::int32_t e) override {
    return guard("claim_job", [&] { return inner_->claim_job(r, j, e); });
  }
  R<bool> reclaim_job(Ret r, const JobRecord& j, std::string_view a, std::optional<std::string_view> t) override {
    return guard("reclaim_job", [&] { return inner_->reclaim_job(r, j, a, t); });
  }
  R<bool> start_job_run(Ret r, const JobRecord& j) override {
    return guard("start_job_run", [&] { return inner_->start_job_run(r, j); });
  }
  R<std::optional<std::string>> get_job_attempt_token(std::string_view id) override {
    return guard("get_job_attempt_token", [&] { return inner_->get_job_attempt_token(id); });
  }
  R<std::optional<std::string>> get_job_run_token(std::string_view id) override {
    return guard("get_job_run_token", [&] { return inner_->get_job_run_token(id); });
  }
  R<void> request_job_cancel(Ret r, std::string_view id) override {
    return guard("request_job_cancel", [&] { return inner_->request_job_cancel(r, id); });
  }
  R<std::vector<JobRecord>> list_resource_jobs(std::string_view id, std::uint64_t l) override {
    return guard("list_resource_jobs", [&] { return inner_->list_resource_jobs(id, l); });
  }
  R<std::vector<JobRecord>> list_user_jobs(std::string_view o, std::string_view c, std::uint64_t l) override {
    return guard("list_user_jobs", [&] { return inner_->list_user_jobs(o, c, l); });
  }
  R<std::uint64_t> purge_terminal_jobs(store::JobDay d) override {
    return guard("purge_terminal_jobs", [&] { return inner_->purge_terminal_jobs(d); });
  }
  R<store::JobIdPage> list_day_job_ids(store::JobDay d, std::optional<std::string_view> a, std::uint64_t l) override {
    return guard("list_day_job_ids", [&] { return inner_->list_day_job_ids(d, a, l); });
  }

 private:
  template <class F>
  auto guard(std::string_view op, F&& call) -> decltype(call()) {
    if (before) before(op);
    bool lose = false;
    {
      std::lock_guard lock(mu_);
      if (failing_.contains(op)) return std::unexpected(store::StoreError::transient("database is locked"));
      lose = losing_.contains(op);
    }
    auto answer = call();
    if (lose) return std::unexpected(store::StoreError::transient("database is locked"));
    return answer;
  }

  std::shared_ptr<store::JobStore> inner_;
  std::mutex mu_;
  std::set<std::string, std::less<>> failing_;
  std::set<std::string, std::less<>> losing_;
};

// A handler whose body the test sets; it records every finish hook call.
class ScriptedHandler final : public JobHandler {
 public:
  std::function<RunOutcome(JobContext&)> body = [](JobContext&) { return RunOutcome::succeeded(); };
  JobPolicy policy_value{std::chrono::seconds(900), std::chrono::seconds(2), std::chrono::seconds(300), 4, 5};
  std::atomic<int> runs{0};

  JobPolicy policy() const override { return policy_value; }
  RunOutcome run(JobContext& context, const boost::json::value&) override {
    ++runs;
    return body(context);
  }
  void on_finished(const std::shared_ptr<AppState>&, const JobRecord& job) override {
    std::lock_guard lock(mu_);
    finished_.push_back(job);
  }
  bool has_finish_hook() const override { return true; }
  std::vector<JobRecord> finished() const {
    std::lock_guard lock(mu_);
    return finished_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<JobRecord> finished_;
};

inline constexpr const char* kTestJobType = "test.job";

// Polls (in real milliseconds) until `done` holds; fails the test after 5 s.
template <class F>
void eventually(F done) {
  for (int i = 0; i < 5000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(done());
}

class JobRunFixture : public ::testing::Test {
 protected:
  JobRunFixture() {
    flaky_ = std::make_shared<FlakyJobStore>(store::Stores::in_memory(clock_, clock_).jobs);
    queue_ = std::make_shared<JobQueue>(flaky_, transport_, clock_,
                                        std::make_shared<UuidV7Generator>(clock_, SystemRandom::shared()));
    auto registry = std::make_shared<JobRegistry>();
    EXPECT_TRUE(registry->register_handler(kTestJobType, handler_));
    inputs_.registry = registry;
    inputs_.queue = queue_;
    inputs_.clock = clock_;
    inputs_.sleeper = sleeper_;
    inputs_.draw = [] { return 0.5; };
  }

  // Enqueues a job of the test type, then lets `change` edit the stored record.
  std::string enqueue(const std::function<void(JobRecord&)>& change = {}) {
    NewJob request;
    request.job_type = kTestJobType;
    request.payload = boost::json::object{{"n", 1}};
    auto done = queue_->enqueue(request);
    EXPECT_TRUE(done);
    if (change) {
      JobRecord job = stored(done->job_id);
      change(job);
      EXPECT_TRUE(flaky_->save_job(kJobRetention, job));
      if (job.cancel_requested) {
        EXPECT_TRUE(flaky_->request_job_cancel(kJobRetention, job.id));
      }
    }
    return done->job_id;
  }
  JobRecord stored(const std::string& id) {
    auto got = flaky_->get_job(id);
    EXPECT_TRUE(got && *got);
    return got && *got ? **got : JobRecord{};
  }
  JobDeliveryPtr claim() {
    auto got = transport_->claim_deliveries(kTestJobType, JobPriority::Normal, 1, std::chrono::nanoseconds(0));
    EXPECT_TRUE(got && got->size() == 1);
    return got && !got->empty() ? got->front() : nullptr;
  }
  QueueCounts counts() { return *transport_->queue_counts(kTestJobType, JobPriority::Normal); }
  void run(const JobDeliveryPtr& delivery) { run_one_job(inputs_, handler_, handler_->policy(), delivery); }

  // The "job.status" statuses published for the job, in order.
  std::vector<std::string> statuses(const std::string& id) {
    auto stream = std::move(*transport_->subscribe_job_events(id, 0));
    std::stop_source done;
    done.request_stop();
    std::vector<std::string> out;
    while (auto event = stream->next(done.get_token()))
      if (event->has_value() && (*event)->name == "job.status")
        out.emplace_back((*event)->data.as_object().at("status").as_string());
    return out;
  }

  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  std::shared_ptr<ManualSleeper> sleeper_ = std::make_shared<ManualSleeper>();
  std::shared_ptr<MemoryJobTransport> transport_ =
      std::make_shared<MemoryJobTransport>(MemoryTransportSettings{}, sleeper_);
  std::shared_ptr<FlakyJobStore> flaky_;
  std::shared_ptr<JobQueue> queue_;
  std::shared_ptr<ScriptedHandler> handler_ = std::make_shared<ScriptedHandler>();
  WorkerInputs inputs_;
};

}  // namespace rux::jobs::testing
