// The decisions of running one job, as pure functions of the record, the time and a
// random draw: what a delivery does with the job it read, how it claims an attempt,
// how long the attempt may run, what its outcome makes of the job, and the retry
// delays. run_one_job.cpp carries them out against the store and the transport.
//
// A job's life, in its status names, with what moves it (run_one_job.cpp):
//
//   (not stored) --enqueue--> queued
//   queued  --claim_job (attempts + 1)------------------------------> running
//   running --claim_job, heartbeat at least stale_after old (+1)----> running (taken over)
//   running --reclaim_job, same delivery, run not started-----------> running (resumed)
//   running --Succeeded / Failed / Stopped after a cancel-----------> succeeded / failed / cancelled
//   running --Error, Panicked, time limit, attempts left-------------> queued (not_before, error)
//   running --the same with no attempt left--------------------------> dead
//   running --shutdown (attempt given back: attempts - 1)------------> queued
//   queued  --cancel_requested seen before a run--------------------> cancelled
//   queued  --attempts already at max_attempts-----------------------> dead ("interrupted")
//   succeeded, failed, cancelled, dead: final; a delivery of one is acknowledged (dead:
//   handed to the dead letters again).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

#include "base/time.hpp"
#include "core/jobs/job_context.hpp"
#include "core/jobs/job_handler.hpp"
#include "records/job_record.hpp"

namespace rux::jobs {

// base × 2^(attempt − 1) (attempt 0 as 1, doubling at most 20 times), capped at `max`,
// stretched by 1 + 0.2 × r (r held to [0, 1]), capped at `max` again.
[[nodiscard]] std::chrono::nanoseconds retry_backoff(std::chrono::nanoseconds base, std::chrono::nanoseconds max,
                                                     std::uint32_t attempt, double r);
// retry_backoff with base 1 s and max 300 s: the transport-level waits.
[[nodiscard]] std::chrono::nanoseconds queue_backoff(std::uint32_t attempt, double r);

// "r:<delivery id>:<attempts>:"; an attempt token is this key and a new UUID.
[[nodiscard]] std::string attempt_key(std::uint64_t delivery_id, std::int32_t attempts);

// A record enqueued without limits takes the policy's: max_attempts held to 1..25,
// timeout_ms in whole milliseconds.
void fill_record_gaps(JobRecord& job, const JobPolicy& policy);

// The attempt's time limit: timeout_ms, and never below 1 s.
[[nodiscard]] std::chrono::milliseconds attempt_time_limit(std::int64_t timeout_ms);

// What a delivery does with the job it read.
struct ReadVerdict {
  enum class Kind { Ack, DeadLetter, RetryAfter, Claim };
  Kind kind = Kind::Claim;
  std::chrono::nanoseconds delay{};  // RetryAfter: until not_before
};
[[nodiscard]] ReadVerdict verdict_after_read(const JobRecord& job, Timestamp now);

// How a delivery that may claim goes on.
struct ClaimPlan {
  enum class Kind {
    AliveElsewhere,  // another attempt beats its heartbeat: acknowledge
    Cancel,          // cancelled before a run: settle cancelled
    Exhausted,       // no attempt left: dead with "interrupted"
    Claim,           // claim_job expecting `expected_attempts`
    Reclaim,         // this delivery's own unstarted attempt: reclaim_job on its tokens
  };
  Kind kind = Kind::Claim;
  std::int32_t expected_attempts = 0;
  std::string expected_attempt_token;
  std::optional<std::string> expected_run_token;
};
[[nodiscard]] ClaimPlan plan_claim(const JobRecord& job, std::uint64_t delivery_id, Timestamp now,
                                   std::chrono::nanoseconds stale_after);
// The record the claim writes: running since now, a fresh heartbeat, no not_before,
// one more attempt for a Claim, and the token of the attempt key with `uuid` after it.
[[nodiscard]] JobRecord claimed_record(JobRecord job, const ClaimPlan& plan, Timestamp now, std::uint64_t delivery_id,
                                       std::string_view uuid);

// What an attempt's outcome, and why it was stopped, make of the job.
struct SettlePlan {
  enum class Kind { Terminal, FailOrRetry, ReleaseForShutdown };
  Kind kind = Kind::Terminal;
  JobStatus status = JobStatus::Succeeded;  // Terminal
  std::optional<boost::json::value> result;  // Terminal
  std::optional<JobFailure> failure;         // Terminal (its error), FailOrRetry
};
[[nodiscard]] SettlePlan plan_settle(const RunOutcome& outcome, std::optional<StopReason> reason);

// The outcome of a run that did not end within its grace period after a shutdown:
// Stopped (retried) when the job has attempts to give, else Failed "interrupted".
[[nodiscard]] RunOutcome abandoned_at_shutdown(const JobRecord& job);

// A failed attempt: dead when none is left, else queued again after the delay.
struct RetryPlan {
  bool dead = false;
  std::chrono::nanoseconds delay{};
};
[[nodiscard]] RetryPlan plan_retry(const JobRecord& job, const JobPolicy& policy, double r);

[[nodiscard]] JobRecord terminal_record(JobRecord job, JobStatus status, std::optional<boost::json::value> result,
                                        std::optional<JobFailure> error, Timestamp now);
[[nodiscard]] JobRecord requeued_record(JobRecord job, JobFailure failure, Timestamp now,
                                        std::chrono::nanoseconds delay);
// Given back at shutdown: queued, the attempt not counted.
[[nodiscard]] JobRecord released_record(JobRecord job);

// The data of a "job.status" event: {"status", "attempt", "error"}.
[[nodiscard]] boost::json::value job_status_data(const JobRecord& job);

// The failures the worker writes.
inline const JobFailure kNoAttemptsLeft{"interrupted", "the run was interrupted and has no attempts left"};
inline const JobFailure kStoppedBeforeEnd{"interrupted", "the worker stopped before the run ended"};
inline const JobFailure kTimedOut{"timeout", "the run exceeded its timeout"};
inline const JobFailure kPanicked{"panicked", "the job handler panicked"};
inline const JobFailure kDeadLettered{"dead", "the job was dead-lettered"};
inline const JobFailure kMaxDeliveries{"max_deliveries", "the job queue stopped delivering the job"};

}  // namespace rux::jobs
