#include "core/jobs/job_decisions.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/jobs/job_queue.hpp"

namespace rux::jobs {

namespace {

using std::chrono::nanoseconds;

// to − from, saturating at the ends of a 64-bit nanosecond count.
nanoseconds between(Timestamp from, Timestamp to) {
  constexpr std::int64_t kMaxSeconds = std::numeric_limits<std::int64_t>::max() / 1'000'000'000 - 1;
  const std::int64_t seconds = to.seconds - from.seconds;
  if (seconds > kMaxSeconds) return nanoseconds::max();
  if (seconds < -kMaxSeconds) return nanoseconds::min();
  return nanoseconds(seconds * 1'000'000'000 + (static_cast<std::int64_t>(to.nanos) - from.nanos));
}

Timestamp plus(Timestamp t, nanoseconds d) {
  return saturating_add(t, std::chrono::duration_cast<std::chrono::milliseconds>(d))
      .plus_nanos(d.count() % 1'000'000);
}

}  // namespace

nanoseconds retry_backoff(nanoseconds base, nanoseconds max, std::uint32_t attempt, double r) {
  const unsigned n = std::min<std::uint32_t>(attempt == 0 ? 0 : attempt - 1, 20);
  base = std::max(base, nanoseconds::zero());
  nanoseconds d =
      base.count() > (nanoseconds::max().count() >> n) ? nanoseconds::max() : nanoseconds(base.count() << n);
  d = std::min(d, max);
  const double f = 1.0 + 0.2 * std::min(1.0, std::max(0.0, r));
  const double stretched = static_cast<double>(d.count()) * f;  // in nanoseconds, as a double
  nanoseconds out;
  if (!(stretched > 0)) out = nanoseconds::zero();
  else if (stretched >= static_cast<double>(nanoseconds::max().count())) out = nanoseconds::max();
  else out = nanoseconds(static_cast<std::int64_t>(stretched));
  return std::min(max, out);
}

nanoseconds queue_backoff(std::uint32_t attempt, double r) {
  return retry_backoff(std::chrono::seconds(1), std::chrono::seconds(300), attempt, r);
}

std::string attempt_key(std::uint64_t delivery_id, std::int32_t attempts) {
  return "r:" + std::to_string(delivery_id) + ":" + std::to_string(attempts) + ":";
}

void fill_record_gaps(JobRecord& job, const JobPolicy& policy) {
  if (job.max_attempts == 0)
    job.max_attempts = std::clamp<std::int32_t>(policy.max_attempts, 1, static_cast<std::int32_t>(kMaxAttemptsLimit));
  if (job.timeout_ms == 0)
    job.timeout_ms = std::chrono::duration_cast<std::chrono::milliseconds>(policy.timeout).count();
}

std::chrono::milliseconds attempt_time_limit(std::int64_t timeout_ms) {
  return std::chrono::milliseconds(std::max<std::int64_t>(timeout_ms, 1000));
}

ReadVerdict verdict_after_read(const JobRecord& job, Timestamp now) {
  switch (job.status) {
    case JobStatus::Dead:
      return {ReadVerdict::Kind::DeadLetter, {}};
    case JobStatus::Succeeded:
    case JobStatus::Failed:
    case JobStatus::Cancelled:
      return {ReadVerdict::Kind::Ack, {}};
    case JobStatus::Queued:
    case JobStatus::Running:
      break;
  }
  if (job.not_before && *job.not_before > now) return {ReadVerdict::Kind::RetryAfter, between(now, *job.not_before)};
  return {ReadVerdict::Kind::Claim, {}};
}

ClaimPlan plan_claim(const JobRecord& job, std::uint64_t delivery_id, Timestamp now, nanoseconds stale_after) {
  ClaimPlan plan;
  const bool running = job.status == JobStatus::Running;
  // This delivery's own attempt, claimed but never started: take it up again.
  if (running && job.run_token != job.attempt_token && job.attempt_token &&
      job.attempt_token->starts_with(attempt_key(delivery_id, job.attempts))) {
    if (job.cancel_requested) {
      plan.kind = ClaimPlan::Kind::Cancel;
      return plan;
    }
    plan.kind = ClaimPlan::Kind::Reclaim;
    plan.expected_attempt_token = *job.attempt_token;
    plan.expected_run_token = job.run_token;
    return plan;
  }
  if (running) {
    const std::optional<Timestamp> sign = job.heartbeat_at ? job.heartbeat_at : job.started_at;
    if (sign && between(*sign, now) < stale_after) {
      plan.kind = ClaimPlan::Kind::AliveElsewhere;
      return plan;
    }
  }
  if (job.cancel_requested) {
    plan.kind = ClaimPlan::Kind::Cancel;
  } else if (job.attempts >= job.max_attempts) {
    plan.kind = ClaimPlan::Kind::Exhausted;
  } else {
    plan.kind = ClaimPlan::Kind::Claim;
    plan.expected_attempts = job.attempts;
  }
  return plan;
}

JobRecord claimed_record(JobRecord job, const ClaimPlan& plan, Timestamp now, std::uint64_t delivery_id,
                         std::string_view uuid) {
  if (plan.kind == ClaimPlan::Kind::Claim && job.attempts < std::numeric_limits<std::int32_t>::max()) ++job.attempts;
  job.status = JobStatus::Running;
  job.started_at = now;
  job.heartbeat_at = now;
  job.not_before.reset();
  job.attempt_token = attempt_key(delivery_id, job.attempts) + std::string(uuid);
  return job;
}

SettlePlan plan_settle(const RunOutcome& outcome, std::optional<StopReason> reason) {
  using K = RunOutcome::Kind;
  SettlePlan plan;
  const bool shutdown = reason == StopReason::Shutdown;
  switch (outcome.kind) {
    case K::Succeeded:
      plan.status = JobStatus::Succeeded;
      if (!outcome.value.is_null()) plan.result = outcome.value;
      break;
    case K::Failed:
      plan.status = JobStatus::Failed;
      plan.failure = outcome.failure;
      break;
    case K::Panicked:
      plan.kind = SettlePlan::Kind::FailOrRetry;
      plan.failure = kPanicked;
      break;
    case K::Error:
      if (shutdown) {
        plan.kind = SettlePlan::Kind::ReleaseForShutdown;
      } else {
        plan.kind = SettlePlan::Kind::FailOrRetry;
        plan.failure = JobFailure{"failed", outcome.message};
      }
      break;
    case K::Stopped:
      if (shutdown) {
        plan.kind = SettlePlan::Kind::ReleaseForShutdown;
      } else if (reason == StopReason::TimedOut) {
        plan.kind = SettlePlan::Kind::FailOrRetry;
        plan.failure = kTimedOut;
      } else {
        plan.status = JobStatus::Cancelled;
      }
      break;
  }
  return plan;
}

RunOutcome abandoned_at_shutdown(const JobRecord& job) {
  return job.max_attempts >= 2 ? RunOutcome::stopped() : RunOutcome::failed(kStoppedBeforeEnd);
}

RetryPlan plan_retry(const JobRecord& job, const JobPolicy& policy, double r) {
  if (job.attempts >= job.max_attempts) return RetryPlan{true, {}};
  const auto attempt = static_cast<std::uint32_t>(std::max<std::int32_t>(job.attempts, 0));
  return RetryPlan{false, retry_backoff(policy.backoff_base, policy.backoff_max, attempt, r)};
}

JobRecord terminal_record(JobRecord job, JobStatus status, std::optional<boost::json::value> result,
                          std::optional<JobFailure> error, Timestamp now) {
  job.status = status;
  if (result && result->is_null()) result.reset();
  job.result = std::move(result);
  job.error = std::move(error);
  job.finished_at = now;
  return job;
}

JobRecord requeued_record(JobRecord job, JobFailure failure, Timestamp now, nanoseconds delay) {
  job.status = JobStatus::Queued;
  job.error = std::move(failure);
  job.not_before = plus(now, delay);
  return job;
}

JobRecord released_record(JobRecord job) {
  job.status = JobStatus::Queued;
  job.attempts = std::max<std::int32_t>(job.attempts - 1, 0);
  return job;
}

boost::json::value job_status_data(const JobRecord& job) {
  boost::json::object data;
  data["status"] = enum_text(job.status);
  data["attempt"] = job.attempts;
  if (job.error) {
    boost::json::object error;
    error["code"] = job.error->code;
    error["message"] = job.error->message;
    data["error"] = std::move(error);
  } else {
    data["error"] = nullptr;
  }
  return data;
}

}  // namespace rux::jobs
