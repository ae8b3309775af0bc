// JobStore: the background jobs, each one JobRecord kept whole, with the idempotency
// keys that collapse repeated work into one job and the marks of jobs not yet announced
// to the workers.
//
// The store is the one authority on a job's state: the transport only carries notices,
// which may repeat. Workers move a job through its states with three compare-and-set
// writes (claim_job on the attempts count, reclaim_job and start_job_run on the
// tokens), so that of two deliveries of one job only one runs it; everything else
// (heartbeats, progress, returns to the queue, outcomes) is the plain save_job, which
// never loses a cancellation asked for meanwhile.
//
// Every write that may create or extend rows takes a retention (the queue passes 7
// days): the SQLite store turns it into row expiry and reads only live rows, the
// in-memory store ignores it and keeps everything until purged. A missing job is never
// an error: reads answer none, the guarded writes false, request_job_cancel nothing.
// No job operation records outbox events.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.hpp"
#include "core/store/duration.hpp"
#include "core/store/store_error.hpp"
#include "records/job_record.hpp"

namespace rux::store {

// How long written rows stay live (the queue's 604800 s).
using JobRetention = Duration;

// A job's creation day: the UTC calendar date of its `created_at`.
using JobDay = std::chrono::year_month_day;
[[nodiscard]] inline JobDay job_creation_day(Timestamp created_at) {
  constexpr std::int64_t kDay = 86'400;
  const std::int64_t days =
      created_at.seconds >= 0 ? created_at.seconds / kDay : (created_at.seconds - kDay + 1) / kDay;
  return JobDay{std::chrono::sys_days{std::chrono::days{days}}};
}

// One page of a day's job ids: the next cursor is the last id answered when the page
// is full (even if nothing follows), none otherwise.
struct JobIdPage {
  std::vector<std::string> ids;
  std::optional<std::string> next_cursor;
  friend bool operator==(const JobIdPage&, const JobIdPage&) = default;
};

class JobStore {
 public:
  virtual ~JobStore() = default;

  // 0. Stores a new job and marks it unpublished, unless a live job already holds its
  // (job type, organisation or empty text, idempotency key): then nothing is written
  // and that job's id is answered. The key check and the insert are one atomic step. A
  // job with the id of a stored one replaces it.
  [[nodiscard]] virtual StoreResult<std::optional<std::string>> enqueue_job(JobRetention retention,
                                                                            const JobRecord& job) = 0;
  // 1. Forgets the job's unpublished mark; no mark is no error.
  [[nodiscard]] virtual StoreResult<void> mark_job_published(std::string_view job_id) = 0;
  // 2. Unpublished ids, lowest first, whose job is gone or was created strictly before
  // `created_before`: jobs of enqueues still under way are younger than a cutoff in the
  // past, so a sweeper never races them.
  [[nodiscard]] virtual StoreResult<std::vector<std::string>> list_unpublished_jobs(Timestamp created_before,
                                                                                    std::uint64_t limit) = 0;
  // 3.
  [[nodiscard]] virtual StoreResult<std::optional<JobRecord>> get_job(std::string_view job_id) = 0;
  // 4. The id held by the key (an absent organisation is the empty text), without
  // checking that the job itself still exists.
  [[nodiscard]] virtual StoreResult<std::optional<std::string>> find_job_by_key(
      std::string_view job_type, std::optional<std::string_view> organisation_id, std::string_view key) = 0;
  // 5. Replaces the job with `job`, keeping the stored `cancel_requested` (false when
  // nothing was stored). A save that carries an attempt token while the stored job
  // holds another writes nothing and succeeds: that attempt was taken over, and its
  // late writes must not overwrite the new attempt's record. A save without a token, or
  // of a job that holds none, is not fenced.
  [[nodiscard]] virtual StoreResult<void> save_job(JobRetention retention, const JobRecord& job) = 0;
  // 6. Applies only while the stored `attempts` equals `expected_attempts`: copies
  // status, attempts, max_attempts, timeout_ms, not_before, started_at, heartbeat_at and
  // attempt_token from `job`; every other stored field stays. Answers whether it applied.
  [[nodiscard]] virtual StoreResult<bool> claim_job(JobRetention retention, const JobRecord& job,
                                                    std::int32_t expected_attempts) = 0;
  // 7. Applies only while the stored attempt token is present and equals
  // `attempt_token`, and the stored run token equals `run_token` (both absent counts as
  // equal): copies started_at, heartbeat_at and attempt_token from `job`.
  [[nodiscard]] virtual StoreResult<bool> reclaim_job(JobRetention retention, const JobRecord& job,
                                                      std::string_view attempt_token,
                                                      std::optional<std::string_view> run_token) = 0;
  // 8. Applies only while the stored attempt token equals `job`'s (both absent counts as
  // equal): sets the stored run token to that attempt token.
  [[nodiscard]] virtual StoreResult<bool> start_job_run(JobRetention retention, const JobRecord& job) = 0;
  // 9., 10. The stored tokens, for the read-back after a write whose answer was lost.
  [[nodiscard]] virtual StoreResult<std::optional<std::string>> get_job_attempt_token(std::string_view job_id) = 0;
  [[nodiscard]] virtual StoreResult<std::optional<std::string>> get_job_run_token(std::string_view job_id) = 0;
  // 11. Sets `cancel_requested`, whatever the job's status; a missing job is no error.
  [[nodiscard]] virtual StoreResult<void> request_job_cancel(JobRetention retention, std::string_view job_id) = 0;
  // 12. The resource's jobs, highest id first, at most `limit`.
  [[nodiscard]] virtual StoreResult<std::vector<JobRecord>> list_resource_jobs(std::string_view resource_id,
                                                                               std::uint64_t limit) = 0;
  // 13. The jobs one person caused in an organisation, highest id first, at most `limit`.
  [[nodiscard]] virtual StoreResult<std::vector<JobRecord>> list_user_jobs(std::string_view organisation_id,
                                                                           std::string_view created_by,
                                                                           std::uint64_t limit) = 0;
  // 14. Removes the finished jobs created on `day`, then every key whose job is gone
  // (of any day); answers how many jobs went. Unpublished marks stay.
  [[nodiscard]] virtual StoreResult<std::uint64_t> purge_terminal_jobs(JobDay day) = 0;
  // 15. The ids of the jobs created on `day`, lowest first, after `after` when given.
  [[nodiscard]] virtual StoreResult<JobIdPage> list_day_job_ids(JobDay day, std::optional<std::string_view> after,
                                                                std::uint64_t limit) = 0;
};

}  // namespace rux::store
