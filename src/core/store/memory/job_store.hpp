// Jobs in memory: the three job tables and the 16 JobStore operations over them.
//
// The operations are free functions on JobTables: they take the tables of a state the
// caller has locked, so that they run as one critical section wherever the tables
// live. MemoryJobStore is the tables behind a mutex of their own, a JobStore on its own
// for tests, benchmarks and a process that runs its jobs in memory.
//
// Nothing here expires: retentions are ignored, a job stays until purge_terminal_jobs
// removes it, and a key keeps answering with its job, finished or not, until then.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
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

class MemoryJobStore final : public JobStore {
 public:
  StoreResult<std::optional<std::string>> enqueue_job(JobRetention retention, const JobRecord& job) override;
  StoreResult<void> mark_job_published(std::string_view job_id) override;
  StoreResult<std::vector<std::string>> list_unpublished_jobs(Timestamp created_before,
                                                              std::uint64_t limit) override;
  StoreResult<std::optional<JobRecord>> get_job(std::string_view job_id) override;
  StoreResult<std::optional<std::string>> find_job_by_key(std::string_view job_type,
                                                          std::optional<std::string_view> organisation_id,
                                                          std::string_view key) override;
  StoreResult<void> save_job(JobRetention retention, const JobRecord& job) override;
  StoreResult<bool> claim_job(JobRetention retention, const JobRecord& job, std::int32_t expected_attempts) override;
  StoreResult<bool> reclaim_job(JobRetention retention, const JobRecord& job, std::string_view attempt_token,
                                std::optional<std::string_view> run_token) override;
  StoreResult<bool> start_job_run(JobRetention retention, const JobRecord& job) override;
  StoreResult<std::optional<std::string>> get_job_attempt_token(std::string_view job_id) override;
  StoreResult<std::optional<std::string>> get_job_run_token(std::string_view job_id) override;
  StoreResult<void> request_job_cancel(JobRetention retention, std::string_view job_id) override;
  StoreResult<std::vector<JobRecord>> list_resource_jobs(std::string_view resource_id, std::uint64_t limit) override;
  StoreResult<std::vector<JobRecord>> list_user_jobs(std::string_view organisation_id, std::string_view created_by,
                                                     std::uint64_t limit) override;
  StoreResult<std::uint64_t> purge_terminal_jobs(JobDay day) override;
  StoreResult<JobIdPage> list_day_job_ids(JobDay day, std::optional<std::string_view> after,
                                          std::uint64_t limit) override;

 private:
  std::mutex mu_;
  JobTables tables_;
};

}  // namespace rux::store::memory
