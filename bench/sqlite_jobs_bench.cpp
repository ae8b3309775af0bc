// Jobs through the SQLite job store alone, as the queue and a worker drive it: each
// job enqueued (its row, idempotency key and unpublished marker in one transaction),
// then claimed on its attempts count, its run bound to the attempt, and its outcome
// saved. Every step is one write transaction on a fresh, migrated file with the
// store's pragmas (WAL, synchronous FULL).
//
// Figures: each phase's rate, and jobs per second for enqueue and claim together, to
// set beside the plain C API loop of sqlite_store_bench (one single-row transaction
// each, the ceiling of any write through this file).
//
//   sqlite_jobs_bench [folder] [count]   (default: the temporary folder, 100000)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/store/job_store.hpp"
#include "core/store/sqlite/database.hpp"
#include "core/store/sqlite/sqlite_store.hpp"
#include "core/store/sqlite/sqlite_stores.hpp"

namespace {

using namespace rux;
using namespace rux::store;
using namespace rux::store::sqlite;
using Steady = std::chrono::steady_clock;

constexpr Duration kRetention{604'800, 0};

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::exit(1);
}

template <class T>
T must(StoreResult<T> result) {
  if (!result) fail(result.error().chain_text());
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

std::vector<JobRecord> make_jobs(std::size_t count) {
  std::vector<JobRecord> jobs(count);
  const Timestamp start{1'700'000'000, 0};
  for (std::size_t i = 0; i < count; ++i) {
    JobRecord& j = jobs[i];
    char id[64];
    std::snprintf(id, sizeof id, "0190a1b2-0000-7000-8000-%012zx", i);
    j.id = id;
    j.job_type = "file.purge";
    j.organisation_id = "0190a1b2-0000-7000-8000-00000000000a";
    j.created_by = "0190a1b2-0000-7000-8000-00000000000b";
    j.idempotency_key = "purge:" + std::to_string(i);
    j.max_attempts = 5;
    j.timeout_ms = 1'800'000;
    j.payload = boost::json::object{{"file_id", id}};
    j.created_at = start.plus_nanos(static_cast<std::int64_t>(i) * 1000);
  }
  return jobs;
}

double seconds_since(Steady::time_point start) {
  return std::chrono::duration<double>(Steady::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path folder = argc > 1 ? std::filesystem::path(argv[1])
                                                : std::filesystem::temp_directory_path() /
                                                      ("rux-jobs-bench-" + std::to_string(std::random_device{}()));
  const std::size_t count = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 100'000;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  auto connection = open_database(folder);
  if (!connection) fail(connection.error().chain_text());
  auto core = SqliteStore::create(std::move(*connection), SystemClock::shared());
  if (!core) fail(core.error().chain_text());
  Stores stores;
  serve_from_sqlite(stores, *core);
  JobStore& store = *stores.jobs;
  std::vector<JobRecord> jobs = make_jobs(count);

  Steady::time_point start = Steady::now();
  for (const JobRecord& j : jobs) {
    if (must(store.enqueue_job(kRetention, j))) fail("a key was taken");
  }
  const double enqueue = seconds_since(start);

  const Timestamp now{1'700'000'100, 0};
  start = Steady::now();
  for (JobRecord& j : jobs) {
    j.status = JobStatus::Running;
    j.attempts = 1;
    j.started_at = j.heartbeat_at = now;
    j.attempt_token = "r:1:1:" + j.id;
    if (!must(store.claim_job(kRetention, j, 0))) fail("a claim was refused");
    if (!must(store.start_job_run(kRetention, j))) fail("a run start was refused");
  }
  const double claim = seconds_since(start);

  start = Steady::now();
  for (JobRecord& j : jobs) {
    j.run_token = j.attempt_token;
    j.status = JobStatus::Succeeded;
    j.finished_at = now;
    must(store.save_job(kRetention, j));
  }
  const double finish = seconds_since(start);

  const auto n = static_cast<double>(count);
  std::printf("%zu jobs through the SQLite job store in %s\n", count, folder.c_str());
  std::printf("enqueue (row, key, marker):   %8.3f s  %9.0f jobs/s\n", enqueue, n / enqueue);
  std::printf("claim and bind the run:       %8.3f s  %9.0f jobs/s  (two transactions a job)\n", claim, n / claim);
  std::printf("save the outcome:             %8.3f s  %9.0f jobs/s\n", finish, n / finish);
  std::printf("enqueue and claim together:   %8.3f s  %9.0f jobs/s\n", enqueue + claim, n / (enqueue + claim));
  std::filesystem::remove_all(folder);
  return 0;
}
