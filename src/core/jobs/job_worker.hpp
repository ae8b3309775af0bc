// The job worker: one per process, it runs every job whose type has a handler.
//
// Threads, not tasks: one consumer thread per job type claims deliveries as far as the
// type's concurrency allows (a permit per running job) and starts a job thread per
// delivery (run_one_job.hpp); beside them a cancel listener stops running attempts
// whose cancellation was announced, an announcer tells the transport every 30 s which
// types this worker takes, and a dead-letter listener settles what the transport gave
// up on. At shutdown the consumers end, running jobs get drain_timeout to finish, are
// then told to stop and get stop_grace + 1 s more (finish_wait more while a final store
// write is in flight); jobs still alive after that are left to end on their own.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/random.hpp"
#include "base/sleeper.hpp"
#include "base/time.hpp"
#include "core/jobs/job_context.hpp"
#include "core/jobs/job_handler.hpp"
#include "core/jobs/job_queue.hpp"
#include "core/jobs/job_transport.hpp"

namespace rux::jobs {

struct WorkerSettings {
  std::chrono::nanoseconds heartbeat_interval = std::chrono::seconds(10);
  std::chrono::nanoseconds claim_wait = std::chrono::milliseconds(500);
  std::chrono::nanoseconds drain_timeout = std::chrono::seconds(25);
  std::chrono::nanoseconds stale_after = std::chrono::seconds(20);
  std::chrono::nanoseconds announce_interval = std::chrono::seconds(30);
  std::chrono::nanoseconds stop_grace = std::chrono::seconds(10);
  std::chrono::nanoseconds finish_wait = std::chrono::seconds(30);
};

// The stop handles of the attempts running in this process, by job id.
class RunningJobs {
 public:
  void insert(const std::string& job_id, const JobStopHandle& handle);
  // Removes the entry when it is still `handle` (a later attempt may have replaced it).
  void remove(const std::string& job_id, const JobStopHandle& handle);
  [[nodiscard]] std::optional<JobStopHandle> find(std::string_view job_id) const;
  [[nodiscard]] std::vector<JobStopHandle> snapshot() const;
  [[nodiscard]] std::size_t size() const;

 private:
  mutable std::mutex mu_;
  std::unordered_map<std::string, JobStopHandle> handles_;
};

// A uniform draw from [0, 1) for retry delays.
using UnitDraw = std::function<double()>;
// A per-thread generator seeded from the system's random source.
[[nodiscard]] UnitDraw thread_unit_draw();

struct WorkerInputs {
  std::shared_ptr<const JobRegistry> registry;
  std::shared_ptr<AppState> app_context;  // handed to every run and finish hook
  std::shared_ptr<RunningJobs> running = std::make_shared<RunningJobs>();
  std::shared_ptr<std::atomic<std::int64_t>> pending_finishes = std::make_shared<std::atomic<std::int64_t>>(0);
  std::shared_ptr<JobQueue> queue;
  WorkerSettings settings;
  std::shared_ptr<const Clock> clock = SystemClock::shared();       // record times
  std::shared_ptr<const Sleeper> sleeper = SystemSleeper::shared();  // waits
  std::shared_ptr<Random> random = SystemRandom::shared();           // attempt tokens
  UnitDraw draw = thread_unit_draw();
};

// Blocking: runs the worker until `shutdown` is requested and the shutdown steps are
// done; answers the transport's error only when preparing the job types fails at the
// start (then nothing runs).
[[nodiscard]] TransportResult<void> job_worker_loop(const WorkerInputs& inputs, std::stop_token shutdown);

}  // namespace rux::jobs
