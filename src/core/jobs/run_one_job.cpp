#include "core/jobs/run_one_job.hpp"

#include <condition_variable>
#include <utility>

#include "base/uuid.hpp"
#include "core/jobs/job_decisions.hpp"
#include "core/jobs/thread_spawner.hpp"
#include "core/jobs/steady_after.hpp"

namespace rux::jobs {

namespace {

using std::chrono::nanoseconds;
using TimePoint = std::chrono::steady_clock::time_point;

constexpr std::chrono::seconds kFinishHookWait{2};
constexpr int kStoreReads = 5;

// The body's side of an attempt: its outcome once it has one.
struct BodyRun {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  RunOutcome outcome;
};

// One delivery's way through the steps; the store and transport calls of an attempt.
class Attempt {
 public:
  Attempt(const WorkerInputs& in, const JobDeliveryPtr& delivery, JobPolicy policy)
      : in_(in),
        delivery_(delivery),
        policy_(policy),
        store_(*in.queue->store()),
        transport_(*in.queue->transport()),
        retention_(in.queue->retention()) {}

  void run(const std::shared_ptr<JobHandler>& handler);
  void settle_dead_letter();

 private:
  nanoseconds delivery_backoff() const { return queue_backoff(delivery_->delivery_count(), in_.draw()); }
  void publish_status(const JobRecord& job) {
    (void)transport_.publish_job_event(job.id, "job.status", job_status_data(job));
  }

  // Reads until one read answers (5 reads); before each repeat the lease is extended
  // and the wait grows by a quarter of the heartbeat interval. None when all failed.
  template <class Read>
  auto read_back(Read read) -> std::optional<typename std::invoke_result_t<Read&>::value_type> {
    for (int k = 0; k < kStoreReads; ++k) {
      if (k > 0) {
        delivery_->extend_lease();
        in_.sleeper->sleep_for(in_.settings.heartbeat_interval / 4 * k);
      }
      if (auto answer = read()) return std::move(*answer);
    }
    return std::nullopt;
  }

  bool claim(JobRecord& job, Timestamp now);
  void supervise(const std::shared_ptr<JobHandler>& handler, JobRecord claimed, Timestamp now);
  void heartbeat(LiveRecord& live, const JobStopHandle& stop);

  JobRecord settle_terminal(JobRecord job, JobStatus status, std::optional<boost::json::value> result,
                            std::optional<JobFailure> error);
  void dead_path(JobRecord job, JobFailure failure) {
    send_dead_letter(settle_terminal(std::move(job), JobStatus::Dead, std::nullopt, std::move(failure)));
  }
  void send_dead_letter(const JobRecord& job);
  void fail_or_retry(JobRecord job, JobFailure failure);
  void release_for_shutdown(JobRecord job);
  bool save_with_retries(const JobRecord& job);
  void call_on_finished(const JobRecord& job);

  const WorkerInputs& in_;
  const JobDeliveryPtr& delivery_;
  JobPolicy policy_;
  store::JobStore& store_;
  JobTransport& transport_;
  store::JobRetention retention_;
};

void Attempt::run(const std::shared_ptr<JobHandler>& handler) {
  auto read = store_.get_job(delivery_->notice().id);
  if (!read) return delivery_->retry_after(delivery_backoff());
  if (!*read) return delivery_->ack();
  JobRecord job = std::move(**read);
  fill_record_gaps(job, policy_);
  const Timestamp now = in_.clock->now();

  const ReadVerdict verdict = verdict_after_read(job, now);
  switch (verdict.kind) {
    case ReadVerdict::Kind::DeadLetter:
      return send_dead_letter(job);
    case ReadVerdict::Kind::Ack:
      return delivery_->ack();
    case ReadVerdict::Kind::RetryAfter:
      return delivery_->retry_after(verdict.delay);
    case ReadVerdict::Kind::Claim:
      break;
  }
  if (!claim(job, now)) return;
  supervise(handler, std::move(job), now);
}

// Takes the attempt and binds the run to it; false when the delivery was settled
// instead.
bool Attempt::claim(JobRecord& job, Timestamp now) {
  const ClaimPlan plan = plan_claim(job, delivery_->delivery_id(), now, in_.settings.stale_after);
  switch (plan.kind) {
    case ClaimPlan::Kind::AliveElsewhere:
      delivery_->ack();
      return false;
    case ClaimPlan::Kind::Cancel:
      settle_terminal(std::move(job), JobStatus::Cancelled, std::nullopt, std::nullopt);
      delivery_->ack();
      return false;
    case ClaimPlan::Kind::Exhausted:
      dead_path(std::move(job), kNoAttemptsLeft);
      return false;
    case ClaimPlan::Kind::Claim:
    case ClaimPlan::Kind::Reclaim:
      break;
  }

  JobRecord claimed =
      claimed_record(std::move(job), plan, now, delivery_->delivery_id(), new_uuid_v4(*in_.random).to_string());
  const std::string token = *claimed.attempt_token;
  const store::StoreResult<bool> wrote = plan.kind == ClaimPlan::Kind::Claim
                                             ? store_.claim_job(retention_, claimed, plan.expected_attempts)
                                             : store_.reclaim_job(retention_, claimed, plan.expected_attempt_token,
                                                                  optional_view(plan.expected_run_token));
  if (!(wrote && *wrote)) {
    // The answer was false or lost: what the store holds decides.
    const auto stored = read_back([&] { return store_.get_job_attempt_token(claimed.id); });
    if (!(stored && *stored == token)) {
      if (wrote && stored) delivery_->ack();  // another delivery holds the job
      else delivery_->retry_after(delivery_backoff());
      return false;
    }
  }

  const store::StoreResult<bool> started = store_.start_job_run(retention_, claimed);
  if (!(started && *started)) {
    const auto tokens =
        read_back([&]() -> store::StoreResult<std::pair<std::optional<std::string>, std::optional<std::string>>> {
          auto run = store_.get_job_run_token(claimed.id);
          if (!run) return std::unexpected(std::move(run.error()));
          auto attempt = store_.get_job_attempt_token(claimed.id);
          if (!attempt) return std::unexpected(std::move(attempt.error()));
          return std::pair(std::move(*run), std::move(*attempt));
        });
    if (!(tokens && tokens->first == token && tokens->second == token)) {
      if (started && tokens) delivery_->ack();
      else delivery_->retry_after(std::max(in_.settings.stale_after, delivery_backoff()));
      return false;
    }
  }
  claimed.run_token = token;
  publish_status(claimed);
  job = std::move(claimed);
  return true;
}

void Attempt::heartbeat(LiveRecord& live, const JobStopHandle& stop) {
  delivery_->extend_lease();
  (void)live.update([&](JobRecord& record) {
    record.heartbeat_at = in_.clock->now();
    (void)store_.save_job(retention_, record);
    if (auto stored = store_.get_job(record.id); stored && *stored && (*stored)->cancel_requested)
      stop_job(stop, StopReason::Cancelled);
  });
}

void Attempt::supervise(const std::shared_ptr<JobHandler>& handler, JobRecord claimed, Timestamp now) {
  const Sleeper& sleeper = *in_.sleeper;
  const std::chrono::milliseconds limit = attempt_time_limit(claimed.timeout_ms);
  const JobStopHandle stop;
  auto live = std::make_shared<LiveRecord>(claimed);
  auto context = std::make_shared<JobContext>(JobContext{retention_, live,
                                                         std::make_shared<const JobRecord>(claimed), stop,
                                                         in_.queue->transport(), in_.queue->store(),
                                                         in_.app_context, saturating_add(now, limit), in_.clock});
  in_.running->insert(claimed.id, stop);
  // The limit runs from before the body starts.
  const TimePoint deadline = steady_after(sleeper.now(), limit);
  TimePoint next_beat = sleeper.now();

  auto body = std::make_shared<BodyRun>();
  // Wakes the supervisor below when the attempt is told to stop.
  std::stop_callback on_stop(stop.token(), [body] {
    std::lock_guard lock(body->mu);
    body->cv.notify_all();
  });
  ThreadSpawner::shared().spawn([handler, context, payload = claimed.payload, body] {
    RunOutcome outcome;
    try {
      outcome = handler->run(*context, payload);
    } catch (...) {
      outcome = RunOutcome::panicked();
    }
    std::lock_guard lock(body->mu);
    body->outcome = std::move(outcome);
    body->done = true;
    body->cv.notify_all();
  });

  // The race of the run's end, the time limit and a shutdown, with heartbeats between.
  // A cancel or the time limit stops the body and the race goes on: the body answers
  // its signal, or is abandoned stop_grace later.
  enum class Phase { Running, TimedOut, ShuttingDown };
  Phase phase = Phase::Running;
  TimePoint grace_end{};
  std::optional<RunOutcome> outcome;
  for (;;) {
    if (sleeper.now() >= next_beat) {
      heartbeat(*live, stop);
      next_beat = steady_after(sleeper.now(), in_.settings.heartbeat_interval);
    }
    std::unique_lock lock(body->mu);
    const TimePoint until = std::min(next_beat, phase == Phase::Running ? deadline : grace_end);
    sleeper.wait_until(lock, body->cv, until, [&] {
      return body->done || (phase == Phase::Running && stop.reason() == StopReason::Shutdown);
    });
    if (body->done) {
      outcome = std::move(body->outcome);
      break;
    }
    lock.unlock();
    const TimePoint at = sleeper.now();
    if (phase == Phase::Running) {
      if (stop.reason() == StopReason::Shutdown) {
        phase = Phase::ShuttingDown;
        grace_end = steady_after(at, in_.settings.stop_grace);
      } else if (at >= deadline) {
        stop_job(stop, StopReason::TimedOut);
        phase = Phase::TimedOut;
        grace_end = steady_after(at, in_.settings.stop_grace);
      }
    } else if (at >= grace_end) {
      outcome = phase == Phase::TimedOut ? RunOutcome::stopped() : abandoned_at_shutdown(claimed);
      break;
    }
  }

  // The heartbeat has ended with the loop; from here nothing the body does reaches the
  // record: the outcome is written from this copy.
  JobRecord record = live->fence();
  const SettlePlan plan = plan_settle(*outcome, stop.reason());
  switch (plan.kind) {
    case SettlePlan::Kind::Terminal:
      settle_terminal(std::move(record), plan.status, plan.result, plan.failure);
      delivery_->ack();
      break;
    case SettlePlan::Kind::FailOrRetry:
      fail_or_retry(std::move(record), *plan.failure);
      break;
    case SettlePlan::Kind::ReleaseForShutdown:
      release_for_shutdown(std::move(record));
      break;
  }
  in_.running->remove(claimed.id, stop);
  // An abandoned body keeps its thread and what it uses, and ends on its own.
}

JobRecord Attempt::settle_terminal(JobRecord job, JobStatus status, std::optional<boost::json::value> result,
                                   std::optional<JobFailure> error) {
  JobRecord settled = terminal_record(std::move(job), status, std::move(result), std::move(error), in_.clock->now());
  in_.pending_finishes->fetch_add(1);
  // A final write is never given up: the job's end must be stored.
  nanoseconds wait = in_.settings.heartbeat_interval / 4;
  while (!store_.save_job(retention_, settled)) {
    delivery_->extend_lease();
    in_.sleeper->sleep_for(wait);
    wait = std::min(wait * 2, in_.settings.heartbeat_interval);
  }
  in_.pending_finishes->fetch_sub(1);
  publish_status(settled);
  in_.queue->job_ended(settled);
  call_on_finished(settled);
  return settled;
}

void Attempt::call_on_finished(const JobRecord& job) {
  std::shared_ptr<JobHandler> handler = in_.registry ? in_.registry->find(job.job_type) : nullptr;
  if (!handler || !handler->has_finish_hook()) return;
  auto done = std::make_shared<BodyRun>();
  ThreadSpawner::shared().spawn([handler, app = in_.app_context, job, done] {
    try {
      handler->on_finished(app, job);
    } catch (...) {
      // A hook reports nothing back, a failing one included.
    }
    std::lock_guard lock(done->mu);
    done->done = true;
    done->cv.notify_all();
  });
  // A hook still running after its wait is left to end on its own thread.
  std::unique_lock lock(done->mu);
  const auto until = steady_after(in_.sleeper->now(), kFinishHookWait);
  in_.sleeper->wait_until(lock, done->cv, until, [&] { return done->done; });
}

void Attempt::send_dead_letter(const JobRecord& job) {
  const JobFailure failure = job.error.value_or(kDeadLettered);
  if (transport_.dead_letter(delivery_->notice(), failure)) delivery_->ack();
  else delivery_->retry_after(delivery_backoff());
}

void Attempt::fail_or_retry(JobRecord job, JobFailure failure) {
  const RetryPlan plan = plan_retry(job, policy_, in_.draw());
  if (plan.dead) return dead_path(std::move(job), std::move(failure));
  const JobRecord requeued = requeued_record(std::move(job), std::move(failure), in_.clock->now(), plan.delay);
  if (save_with_retries(requeued)) {
    publish_status(requeued);
    delivery_->retry_after(plan.delay);
  } else {
    delivery_->retry_after(std::max(plan.delay, in_.settings.stale_after));
  }
}

void Attempt::release_for_shutdown(JobRecord job) {
  const JobRecord released = released_record(std::move(job));
  if (save_with_retries(released)) {
    publish_status(released);
    delivery_->retry_after(nanoseconds::zero());
  } else {
    // By then the heartbeat is stale and the next delivery takes the job over.
    delivery_->retry_after(in_.settings.stale_after);
  }
}

bool Attempt::save_with_retries(const JobRecord& job) {
  nanoseconds wait = in_.settings.heartbeat_interval / 4;
  for (int k = 0; k < kStoreReads; ++k) {
    if (store_.save_job(retention_, job)) return true;
    if (k + 1 == kStoreReads) break;
    delivery_->extend_lease();
    in_.sleeper->sleep_for(wait);
    wait *= 2;
  }
  return false;
}

void Attempt::settle_dead_letter() {
  std::optional<std::optional<JobRecord>> read;
  for (std::uint32_t k = 0; k < kStoreReads && !read; ++k) {
    if (k > 0) in_.sleeper->sleep_for(queue_backoff(k, in_.draw()));
    if (auto answer = store_.get_job(delivery_->notice().id)) read = std::move(*answer);
  }
  if (!read) return delivery_->retry_after(queue_backoff(kStoreReads, in_.draw()));
  if (!*read) return delivery_->ack();
  JobRecord job = std::move(**read);
  switch (job.status) {
    case JobStatus::Queued:
    case JobStatus::Running:
      return dead_path(std::move(job), kMaxDeliveries);
    case JobStatus::Dead:
      return send_dead_letter(job);
    default:
      return delivery_->ack();
  }
}

}  // namespace

void run_one_job(const WorkerInputs& inputs, const std::shared_ptr<JobHandler>& handler, const JobPolicy& policy,
                 const JobDeliveryPtr& delivery) {
  Attempt(inputs, delivery, policy).run(handler);
}

void handle_dead_letter(const WorkerInputs& inputs, const JobDeliveryPtr& delivery) {
  const JobPolicy policy =
      inputs.registry ? inputs.registry->policy_for(delivery->notice().job_type) : default_job_policy();
  Attempt(inputs, delivery, policy).settle_dead_letter();
}

}  // namespace rux::jobs
