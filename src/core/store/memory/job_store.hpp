// Jobs in memory: the three job tables and the 16 JobStore operations over them.
//
// The operations are free functions on JobTables, which take the tables of a state the
// caller has locked: each runs as one critical section of the MemoryStore frame
// (make_job_store in memory_stores.hpp serves them as the JobStore).
//
// Nothing here expires: retentions are ignored, a job stays until purge_terminal_jobs
// removes it, and a key keeps answering with its job, finished or not, until then.
#pragma once

#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <unordered_map>

#include "core/store/job_store.hpp"

namespace rux::store::memory {

// (job type, organisation id or the empty text, idempotency key).
struct JobKey {
  std::string job_type;
  std::string organisation_id;
  std::string key;
  friend bool operator==(const JobKey&, const JobKey&) = default;
};
struct JobKeyHash {
  std::size_t operator()(const JobKey& k) const noexcept;
};

struct JobTables {
  std::unordered_map<std::string, JobRecord> jobs;  // by id
  std::unordered_map<JobKey, std::string, JobKeyHash> job_keys;  // to the job id
  std::set<std::string, std::less<>> unpublished_jobs;  // ascending bytes: listing needs no sort
};

// The operations, numbered as in JobStore. The caller holds the lock of `t`.
[[nodiscard]] std::optional<std::string> enqueue_job(JobTables& t, const JobRecord& job);
void mark_job_published(JobTables& t, std::string_view job_id);
[[nodiscard]] std::vector<std::string> list_unpublished_jobs(const JobTables& t, Timestamp created_before,
                                                             std::uint64_t limit);
[[nodiscard]] std::optional<JobRecord> get_job(const JobTables& t, std::string_view job_id);
[[nodiscard]] std::optional<std::string> find_job_by_key(const JobTables& t, std::string_view job_type,
                                                         std::optional<std::string_view> organisation_id,
                                                         std::string_view key);
void save_job(JobTables& t, const JobRecord& job);
[[nodiscard]] bool claim_job(JobTables& t, const JobRecord& job, std::int32_t expected_attempts);
[[nodiscard]] bool reclaim_job(JobTables& t, const JobRecord& job, std::string_view attempt_token,
                               std::optional<std::string_view> run_token);
[[nodiscard]] bool start_job_run(JobTables& t, const JobRecord& job);
[[nodiscard]] std::optional<std::string> get_job_attempt_token(const JobTables& t, std::string_view job_id);
[[nodiscard]] std::optional<std::string> get_job_run_token(const JobTables& t, std::string_view job_id);
void request_job_cancel(JobTables& t, std::string_view job_id);
[[nodiscard]] std::vector<JobRecord> list_resource_jobs(const JobTables& t, std::string_view resource_id,
                                                        std::uint64_t limit);
[[nodiscard]] std::vector<JobRecord> list_user_jobs(const JobTables& t, std::string_view organisation_id,
                                                    std::string_view created_by, std::uint64_t limit);
[[nodiscard]] std::uint64_t purge_terminal_jobs(JobTables& t, JobDay day);
[[nodiscard]] JobIdPage list_day_job_ids(const JobTables& t, JobDay day, std::optional<std::string_view> after,
                                         std::uint64_t limit);

}  // namespace rux::store::memory
