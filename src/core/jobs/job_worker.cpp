#include "core/jobs/job_worker.hpp"

#include <condition_variable>
#include <random>
#include <thread>

#include "core/jobs/run_one_job.hpp"
#include "core/jobs/thread_spawner.hpp"
#include "core/jobs/steady_after.hpp"

namespace rux::jobs {

namespace {

using std::chrono::nanoseconds;
using TimePoint = std::chrono::steady_clock::time_point;

constexpr std::chrono::seconds kClaimFailureWait{1};
constexpr std::size_t kDeadLetterTasks = 8;

// Blocking: waits `d` on the sleeper's time or until `stop`; answers whether it stopped.
bool wait_or_stop(const Sleeper& sleeper, nanoseconds d, const std::stop_token& stop) {
  std::mutex mu;
  std::condition_variable cv;
  std::stop_callback wake(stop, [&] {
    std::lock_guard lock(mu);
    cv.notify_all();
  });
  std::unique_lock lock(mu);
  return sleeper.wait_until(lock, cv, steady_after(sleeper.now(), d), [&] { return stop.stop_requested(); });
}

// A counting semaphore that can say how many permits are free.
class Permits {
 public:
  explicit Permits(std::size_t count) : free_(count) {}
  [[nodiscard]] std::size_t available() const {
    std::lock_guard lock(mu_);
    return free_;
  }
  // Blocking until a permit is free (then it stays free) or `stop`; false on stop.
  bool wait_free(const std::stop_token& stop) {
    std::unique_lock lock(mu_);
    return cv_.wait(lock, stop, [&] { return free_ > 0; });
  }
  void acquire() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return free_ > 0; });
    --free_;
  }
  bool acquire(const std::stop_token& stop) {
    std::unique_lock lock(mu_);
    if (!cv_.wait(lock, stop, [&] { return free_ > 0; })) return false;
    --free_;
    return true;
  }
  void release() {
    {
      std::lock_guard lock(mu_);
      ++free_;
    }
    cv_.notify_all();
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable_any cv_;
  std::size_t free_;
};

// Counts the job threads; the shutdown waits for it to reach zero.
class TaskTracker {
 public:
  void started() {
    std::lock_guard lock(mu_);
    ++running_;
  }
  void ended() {
    std::lock_guard lock(mu_);
    --running_;
    cv_.notify_all();
  }
  // Blocking up to `d`: answers whether every task has ended.
  bool wait_idle(const Sleeper& sleeper, nanoseconds d) {
    std::unique_lock lock(mu_);
    return sleeper.wait_until(lock, cv_, steady_after(sleeper.now(), d), [&] { return running_ == 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::size_t running_ = 0;
};

void consume(const WorkerInputs& inputs, const std::string& job_type, const JobPolicy& policy,
             const std::shared_ptr<TaskTracker>& tracker, const std::stop_token& shutdown) {
  const std::shared_ptr<JobHandler> handler = inputs.registry->find(job_type);
  if (!handler) return;
  const auto permits = std::make_shared<Permits>(std::max<std::size_t>(policy.concurrency, 1));
  JobTransport& transport = *inputs.queue->transport();
  while (!shutdown.stop_requested()) {
    const std::size_t n = permits->available();
    if (n == 0) {
      if (!permits->wait_free(shutdown)) return;
      continue;
    }
    // High priority first and without waiting, so those never queue behind the long
    // poll for normal ones.
    auto claimed = transport.claim_deliveries(job_type, JobPriority::High, n, nanoseconds::zero(), shutdown);
    if (claimed && claimed->size() < n) {
      const std::size_t got = claimed->size();
      auto normal = transport.claim_deliveries(job_type, JobPriority::Normal, n - got,
                                               got == 0 ? inputs.settings.claim_wait : nanoseconds::zero(), shutdown);
      if (normal) claimed->insert(claimed->end(), normal->begin(), normal->end());
      else claimed = std::unexpected(std::move(normal.error()));
    }
    if (!claimed) {
      // What was claimed is dropped unsettled: it comes back when its lease runs out.
      if (wait_or_stop(*inputs.sleeper, kClaimFailureWait, shutdown)) return;
      continue;
    }
    if (shutdown.stop_requested()) return;
    for (JobDeliveryPtr& delivery : *claimed) {
      permits->acquire();
      tracker->started();
      ThreadSpawner::shared().spawn([inputs, handler, policy, delivery = std::move(delivery), permits, tracker] {
        run_one_job(inputs, handler, policy, delivery);
        permits->release();
        tracker->ended();
      });
    }
  }
}

void listen_for_cancels(const WorkerInputs& inputs, const std::stop_token& stop) {
  auto stream = inputs.queue->transport()->cancellations();
  if (!stream) return;
  while (std::optional<std::string> job_id = (*stream)->next(stop))
    if (std::optional<JobStopHandle> handle = inputs.running->find(*job_id)) stop_job(*handle, StopReason::Cancelled);
}

void announce_kinds(const WorkerInputs& inputs, const std::vector<std::string>& job_types,
                    const std::stop_token& stop) {
  do {
    for (const std::string& type : job_types) (void)inputs.queue->transport()->announce_kind(type);
  } while (!wait_or_stop(*inputs.sleeper, inputs.settings.announce_interval, stop));
}

void listen_for_dead_letters(const WorkerInputs& inputs, const std::stop_token& stop) {
  auto stream = inputs.queue->transport()->dead_letters();
  if (!stream) return;
  const auto permits = std::make_shared<Permits>(kDeadLetterTasks);
  while (std::optional<JobDeliveryPtr> delivery = (*stream)->next(stop)) {
    if (!permits->acquire(stop)) return;
    ThreadSpawner::shared().spawn([inputs, delivery = std::move(*delivery), permits] {
      handle_dead_letter(inputs, delivery);
      permits->release();
    });
  }
}

}  // namespace

void RunningJobs::insert(const std::string& job_id, const JobStopHandle& handle) {
  std::lock_guard lock(mu_);
  handles_.insert_or_assign(job_id, handle);
}

void RunningJobs::remove(const std::string& job_id, const JobStopHandle& handle) {
  std::lock_guard lock(mu_);
  if (auto it = handles_.find(job_id); it != handles_.end() && it->second.same_as(handle)) handles_.erase(it);
}

std::optional<JobStopHandle> RunningJobs::find(std::string_view job_id) const {
  std::lock_guard lock(mu_);
  auto it = handles_.find(std::string(job_id));
  return it == handles_.end() ? std::nullopt : std::optional<JobStopHandle>(it->second);
}

std::vector<JobStopHandle> RunningJobs::snapshot() const {
  std::lock_guard lock(mu_);
  std::vector<JobStopHandle> out;
  for (const auto& [id, handle] : handles_) out.push_back(handle);
  return out;
}

std::size_t RunningJobs::size() const {
  std::lock_guard lock(mu_);
  return handles_.size();
}

UnitDraw thread_unit_draw() {
  return [] {
    thread_local std::mt19937_64 generator{std::random_device{}()};
    return std::uniform_real_distribution<double>(0.0, 1.0)(generator);
  };
}

TransportResult<void> job_worker_loop(const WorkerInputs& inputs, std::stop_token shutdown) {
  const std::vector<std::string> job_types = inputs.registry->job_types();
  JobTransport& transport = *inputs.queue->transport();
  if (auto prepared = transport.prepare_kinds(job_types); !prepared) return prepared;

  const auto tracker = std::make_shared<TaskTracker>();
  std::stop_source inner;
  std::vector<std::jthread> listeners;
  listeners.emplace_back([&inputs, stop = inner.get_token()] { listen_for_cancels(inputs, stop); });
  listeners.emplace_back([&inputs, &job_types, stop = inner.get_token()] { announce_kinds(inputs, job_types, stop); });
  listeners.emplace_back([&inputs, stop = inner.get_token()] { listen_for_dead_letters(inputs, stop); });

  std::vector<std::thread> consumers;
  for (const std::string& type : job_types)
    consumers.emplace_back([&inputs, &type, &tracker, &shutdown, policy = inputs.registry->policy_for(type)] {
      consume(inputs, type, policy, tracker, shutdown);
    });

  {
    std::mutex mu;
    std::condition_variable_any cv;
    std::unique_lock lock(mu);
    cv.wait(lock, shutdown, [] { return false; });
  }

  // Shutdown: no new job starts; running ones may finish, then are told to stop.
  for (std::thread& consumer : consumers) consumer.join();
  const Sleeper& sleeper = *inputs.sleeper;
  if (!tracker->wait_idle(sleeper, inputs.settings.drain_timeout)) {
    for (const JobStopHandle& handle : inputs.running->snapshot()) stop_job(handle, StopReason::Shutdown);
    if (!tracker->wait_idle(sleeper, inputs.settings.stop_grace + std::chrono::seconds(1)) &&
        inputs.pending_finishes->load() != 0)
      (void)tracker->wait_idle(sleeper, inputs.settings.finish_wait);
  }
  inner.request_stop();
  return {};
}

}  // namespace rux::jobs
