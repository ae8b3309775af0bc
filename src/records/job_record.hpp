// JobRecord: one background job as the job store keeps it, the one format the stores,
// the queue and the workers share; with its failure record and the selection rules of
// the in-memory store's two list reads.
//
// Stored form: all 23 keys in the order below, `null` for no value; the array form may
// end after `finished_at` (the two tokens have defaults), never earlier. `payload` takes
// any JSON value and must be present, `null` included (a job kind may take no input);
// `progress` and `result` read `null` as no value. Counts are signed in the stored form
// (an `attempts` of -1 reads, 2147483648 does not), as bodies have always been written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "base/record_codec.hpp"
#include "base/time.hpp"
#include "records/enums.hpp"

namespace rux {

// Workers ask for high-priority jobs of a type before normal ones.
enum class JobPriority { Normal, High };
RUX_ENUM_SPELLINGS(JobPriority, "normal", "high")

// A status past `running` is final: the SQLite store keeps that as its `terminal` column.
[[nodiscard]] constexpr bool job_status_is_terminal(JobStatus status) { return status > JobStatus::Running; }

// Why the last attempt, or the job, failed: a snake_case code and an English sentence.
struct JobFailure {
  std::string code;
  std::string message;
  friend bool operator==(const JobFailure&, const JobFailure&) = default;
};
constexpr auto describe(codec::Tag<JobFailure>) {
  return codec::record("JobFailure", codec::field("code", &JobFailure::code),
                       codec::field("message", &JobFailure::message));
}

struct JobRecord {
  std::string id;        // a version-7 UUID unless the enqueuer gave one
  std::string job_type;  // a dotted kind such as "agent.turn"
  std::optional<std::string> organisation_id;
  std::optional<std::string> created_by;   // a person's jobs: with organisation_id
  std::optional<std::string> resource_id;  // a resource's jobs
  JobStatus status = JobStatus::Queued;
  std::int32_t attempts = 0;  // started so far
  std::int32_t max_attempts = 0;
  JobPriority priority = JobPriority::Normal;
  boost::json::value payload;  // the kind's input; JSON null is a value
  std::optional<boost::json::value> progress;
  std::optional<boost::json::value> result;
  std::optional<JobFailure> error;
  std::optional<std::string> idempotency_key;
  bool cancel_requested = false;
  std::int64_t timeout_ms = 0;  // one attempt's limit; 0 when nobody gave one
  Timestamp created_at;
  std::optional<Timestamp> not_before;
  std::optional<Timestamp> started_at;
  std::optional<Timestamp> heartbeat_at;
  std::optional<Timestamp> finished_at;
  std::optional<std::string> attempt_token;
  std::optional<std::string> run_token;

  friend bool operator==(const JobRecord&, const JobRecord&) = default;
};

constexpr auto describe(codec::Tag<JobRecord>) {
  using R = JobRecord;
  using codec::field;
  return codec::record(
      "JobRecord", field("id", &R::id), field("job_type", &R::job_type),
      field("organisation_id", &R::organisation_id), field("created_by", &R::created_by),
      field("resource_id", &R::resource_id), field("status", &R::status), field("attempts", &R::attempts),
      field("max_attempts", &R::max_attempts), field("priority", &R::priority), field("payload", &R::payload),
      field("progress", &R::progress), field("result", &R::result), field("error", &R::error),
      field("idempotency_key", &R::idempotency_key), field("cancel_requested", &R::cancel_requested),
      field("timeout_ms", &R::timeout_ms), field("created_at", &R::created_at),
      field("not_before", &R::not_before), field("started_at", &R::started_at),
      field("heartbeat_at", &R::heartbeat_at), field("finished_at", &R::finished_at),
      field("attempt_token", &R::attempt_token).defaulted(), field("run_token", &R::run_token).defaulted());
}

// The in-memory store's list reads (the SQLite store selects the same in SQL). A job is
// a person's when it has both an organisation and a creator and they are the given
// ones; a resource's when it has a resource id and it is the given one. Texts compare
// byte for byte; a job without the field is never selected by it.
[[nodiscard]] bool is_persons_job(const JobRecord& job, std::string_view organisation_id, std::string_view user_id);
[[nodiscard]] bool is_resources_job(const JobRecord& job, std::string_view resource_id);

// The matching jobs newest first (by id, highest first in byte order), the first
// `limit` of them.
[[nodiscard]] std::vector<JobRecord> newest_jobs(std::vector<JobRecord> matches, std::size_t limit);

}  // namespace rux
