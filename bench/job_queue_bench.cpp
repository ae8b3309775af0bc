// No-op jobs through the whole job machinery: enqueue (store write and announcement),
// the worker's consumer, one job thread and one body thread per attempt, the claim
// and run-start writes, the heartbeat and the final write.
//
// Two runs over the job store given (the in-memory one, or the SQLite one over a fresh
// file in `folder` when one is named):
//   - throughput: `count` jobs enqueued as fast as one producer can while a worker of
//     `workers` concurrent attempts runs them; jobs per second from the first enqueue
//     to the last finish, and the enqueue-to-start latencies under that backlog;
//   - latency: jobs enqueued at a steady rate well below the throughput, so that the
//     latency is the machinery's, not the queue's.
//
//   job_queue_bench [count] [workers] [folder]    (default 100000, 8, in memory)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/jobs/job_handler.hpp"
#include "core/jobs/job_queue.hpp"
#include "core/jobs/job_worker.hpp"
#include "core/jobs/memory_job_transport.hpp"
#include "core/store/job_store.hpp"
#include "core/store/sqlite/database.hpp"
#include "core/store/sqlite/sqlite_store.hpp"
#include "core/store/sqlite/sqlite_stores.hpp"
#include "core/store/stores.hpp"

namespace {

using namespace rux;
using namespace rux::jobs;
using Steady = std::chrono::steady_clock;

constexpr const char* kType = "bench.noop";

class NoopHandler final : public JobHandler {
 public:
  explicit NoopHandler(std::vector<Steady::time_point>& starts, std::uint32_t concurrency)
      : starts_(starts), concurrency_(concurrency) {}
  JobPolicy policy() const override {
    return JobPolicy{std::chrono::seconds(60), std::chrono::seconds(2), std::chrono::seconds(300), concurrency_, 1};
  }
  RunOutcome run(JobContext& context, const boost::json::value& payload) override {
    (void)context;
    starts_[static_cast<std::size_t>(payload.as_int64())] = Steady::now();
    const std::size_t finished = ++finished_;
    if (finished == starts_.size()) {
      std::lock_guard lock(mu_);
      cv_.notify_all();
    }
    return RunOutcome::succeeded();
  }
  void wait_all() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return finished_.load() == starts_.size(); });
  }

 private:
  std::vector<Steady::time_point>& starts_;
  std::uint32_t concurrency_;
  std::atomic<std::size_t> finished_{0};
  std::mutex mu_;
  std::condition_variable cv_;
};

struct Figures {
  double jobs_per_second;
  double p50_ms;
  double p99_ms;
  double max_ms;
};

// Runs `count` jobs through a fresh transport and worker over `store`; with a
// `pace` the producer enqueues one job every `pace`.
Figures run(const std::shared_ptr<store::JobStore>& store, std::size_t count, std::uint32_t workers,
            Steady::duration pace) {
  auto clock = SystemClock::shared();
  auto transport = std::make_shared<MemoryJobTransport>();
  auto queue = std::make_shared<JobQueue>(store, transport, clock,
                                          std::make_shared<UuidV7Generator>(clock, SystemRandom::shared()));
  std::vector<Steady::time_point> enqueued(count), started(count);
  auto handler = std::make_shared<NoopHandler>(started, workers);
  auto registry = std::make_shared<JobRegistry>();
  if (!registry->register_handler(kType, handler)) std::abort();

  WorkerInputs inputs;
  inputs.registry = registry;
  inputs.queue = queue;
  std::jthread worker([&](std::stop_token stop) { (void)job_worker_loop(inputs, stop); });

  const Steady::time_point begin = Steady::now();
  for (std::size_t i = 0; i < count; ++i) {
    if (pace > Steady::duration::zero()) std::this_thread::sleep_until(begin + pace * static_cast<std::int64_t>(i));
    NewJob job;
    job.job_type = kType;
    job.payload = static_cast<std::int64_t>(i);
    enqueued[i] = Steady::now();
    if (!queue->enqueue(std::move(job))) std::abort();
  }
  handler->wait_all();
  const Steady::time_point end = Steady::now();
  worker.request_stop();
  worker.join();

  std::vector<double> latency_ms(count);
  for (std::size_t i = 0; i < count; ++i)
    latency_ms[i] = std::chrono::duration<double, std::milli>(started[i] - enqueued[i]).count();
  std::sort(latency_ms.begin(), latency_ms.end());
  auto at = [&](double q) { return latency_ms[std::min(count - 1, static_cast<std::size_t>(q * count))]; };
  return Figures{static_cast<double>(count) / std::chrono::duration<double>(end - begin).count(), at(0.50),
                 at(0.99), latency_ms.back()};
}

// A job store over a fresh, migrated database in `folder`.
std::shared_ptr<store::JobStore> sqlite_jobs(const std::filesystem::path& folder) {
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  auto connection = store::sqlite::open_database(folder);
  if (!connection) std::abort();
  auto core = store::sqlite::SqliteStore::create(std::move(*connection), SystemClock::shared());
  if (!core) std::abort();
  return store::sqlite::make_job_store(*core);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100'000;
  const auto workers = static_cast<std::uint32_t>(argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 8);
  const std::optional<std::filesystem::path> folder =
      argc > 3 ? std::optional<std::filesystem::path>(argv[3]) : std::nullopt;
  const std::function<std::shared_ptr<store::JobStore>(const char*)> fresh_store = [&](const char* name) {
    return folder ? sqlite_jobs(*folder / name) : store::Stores::in_memory().jobs;
  };
  std::printf("job store: %s\n", folder ? folder->c_str() : "in memory");

  const Figures all = run(fresh_store("throughput"), count, workers, Steady::duration::zero());
  std::printf(
      "throughput: %zu no-op jobs, %u at once: %.0f jobs/s; enqueue to start p50 %.2f ms, p99 %.2f ms, max %.2f ms\n",
      count, workers, all.jobs_per_second, all.p50_ms, all.p99_ms, all.max_ms);

  // A steady quarter of the throughput, for a tenth of the count.
  const auto pace =
      std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(4.0 / all.jobs_per_second));
  const std::size_t paced_count = std::max<std::size_t>(count / 10, 1);
  const Figures paced = run(fresh_store("latency"), paced_count, workers, pace);
  std::printf("latency: %zu jobs at %.0f jobs/s: enqueue to start p50 %.3f ms, p99 %.3f ms, max %.3f ms\n",
              paced_count, 1.0 / std::chrono::duration<double>(pace).count(), paced.p50_ms, paced.p99_ms,
              paced.max_ms);
  if (folder) std::filesystem::remove_all(*folder);
  return 0;
}
