#include "core/store/memory/job_store.hpp"

#include <algorithm>
#include <type_traits>

#include "core/store/memory/memory_stores.hpp"

namespace rux::store::memory {

namespace {

JobKey key_of(std::string_view job_type, std::optional<std::string_view> organisation_id, std::string_view key) {
  return JobKey{std::string(job_type), std::string(organisation_id.value_or("")), std::string(key)};
}

const JobRecord* find(const JobTables& t, std::string_view id) {
  auto it = t.jobs.find(std::string(id));
  return it == t.jobs.end() ? nullptr : &it->second;
}
JobRecord* find(JobTables& t, std::string_view id) {
  auto it = t.jobs.find(std::string(id));
  return it == t.jobs.end() ? nullptr : &it->second;
}

// An optional text against an optional expected one: both absent counts as equal.
bool same_token(const std::optional<std::string>& stored, std::optional<std::string_view> expected) {
  if (!stored || !expected) return !stored && !expected;
  return *stored == *expected;
}

template <class Match>
std::vector<JobRecord> newest_matching(const JobTables& t, std::uint64_t limit, Match match) {
  std::vector<JobRecord> found;
  for (const auto& [id, job] : t.jobs)
    if (match(job)) found.push_back(job);
  return newest_jobs(std::move(found), static_cast<std::size_t>(std::min<std::uint64_t>(limit, SIZE_MAX)));
}

}  // namespace

std::size_t JobKeyHash::operator()(const JobKey& k) const noexcept {
  std::hash<std::string_view> h;
  std::size_t seed = h(k.job_type);
  for (const std::string* part : {&k.organisation_id, &k.key})
    seed ^= h(*part) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
  return seed;
}

std::optional<std::string> enqueue_job(JobTables& t, const JobRecord& job) {
  if (job.idempotency_key) {
    JobKey key = key_of(job.job_type, job.organisation_id, *job.idempotency_key);
    auto [it, inserted] = t.job_keys.try_emplace(std::move(key), job.id);
    if (!inserted) return it->second;
  }
  t.jobs.insert_or_assign(job.id, job);
  t.unpublished_jobs.insert(job.id);
  return std::nullopt;
}

void mark_job_published(JobTables& t, std::string_view job_id) {
  if (auto it = t.unpublished_jobs.find(job_id); it != t.unpublished_jobs.end()) t.unpublished_jobs.erase(it);
}

std::vector<std::string> list_unpublished_jobs(const JobTables& t, Timestamp created_before, std::uint64_t limit) {
  std::vector<std::string> ids;
  for (const std::string& id : t.unpublished_jobs) {
    if (ids.size() >= limit) break;
    const JobRecord* job = find(t, id);
    if (!job || job->created_at < created_before) ids.push_back(id);
  }
  return ids;
}

std::optional<JobRecord> get_job(const JobTables& t, std::string_view job_id) {
  const JobRecord* job = find(t, job_id);
  return job ? std::optional<JobRecord>(*job) : std::nullopt;
}

std::optional<std::string> find_job_by_key(const JobTables& t, std::string_view job_type,
                                           std::optional<std::string_view> organisation_id, std::string_view key) {
  auto it = t.job_keys.find(key_of(job_type, organisation_id, key));
  return it == t.job_keys.end() ? std::nullopt : std::optional<std::string>(it->second);
}

void save_job(JobTables& t, const JobRecord& job) {
  const JobRecord* stored = find(t, job.id);
  // A stale attempt's save: another attempt holds the job now.
  if (job.attempt_token && stored && stored->attempt_token && *stored->attempt_token != *job.attempt_token) return;
  const bool cancel_requested = stored && stored->cancel_requested;
  JobRecord& slot = t.jobs.insert_or_assign(job.id, job).first->second;
  slot.cancel_requested = cancel_requested;
}

bool claim_job(JobTables& t, const JobRecord& job, std::int32_t expected_attempts) {
  JobRecord* stored = find(t, job.id);
  if (!stored || stored->attempts != expected_attempts) return false;
  stored->status = job.status;
  stored->attempts = job.attempts;
  stored->max_attempts = job.max_attempts;
  stored->timeout_ms = job.timeout_ms;
  stored->not_before = job.not_before;
  stored->started_at = job.started_at;
  stored->heartbeat_at = job.heartbeat_at;
  stored->attempt_token = job.attempt_token;
  return true;
}

bool reclaim_job(JobTables& t, const JobRecord& job, std::string_view attempt_token,
                 std::optional<std::string_view> run_token) {
  JobRecord* stored = find(t, job.id);
  if (!stored || !stored->attempt_token || *stored->attempt_token != attempt_token) return false;
  if (!same_token(stored->run_token, run_token)) return false;
  stored->started_at = job.started_at;
  stored->heartbeat_at = job.heartbeat_at;
  stored->attempt_token = job.attempt_token;
  return true;
}

bool start_job_run(JobTables& t, const JobRecord& job) {
  JobRecord* stored = find(t, job.id);
  if (!stored) return false;
  const std::optional<std::string_view> given =
      job.attempt_token ? std::optional<std::string_view>(*job.attempt_token) : std::nullopt;
  if (!same_token(stored->attempt_token, given)) return false;
  stored->run_token = stored->attempt_token;
  return true;
}

std::optional<std::string> get_job_attempt_token(const JobTables& t, std::string_view job_id) {
  const JobRecord* job = find(t, job_id);
  return job ? job->attempt_token : std::nullopt;
}

std::optional<std::string> get_job_run_token(const JobTables& t, std::string_view job_id) {
  const JobRecord* job = find(t, job_id);
  return job ? job->run_token : std::nullopt;
}

void request_job_cancel(JobTables& t, std::string_view job_id) {
  if (JobRecord* job = find(t, job_id)) job->cancel_requested = true;
}

std::vector<JobRecord> list_resource_jobs(const JobTables& t, std::string_view resource_id, std::uint64_t limit) {
  return newest_matching(t, limit, [&](const JobRecord& job) { return is_resources_job(job, resource_id); });
}

std::vector<JobRecord> list_user_jobs(const JobTables& t, std::string_view organisation_id,
                                      std::string_view created_by, std::uint64_t limit) {
  return newest_matching(t, limit,
                         [&](const JobRecord& job) { return is_persons_job(job, organisation_id, created_by); });
}

std::uint64_t purge_terminal_jobs(JobTables& t, JobDay day) {
  const std::uint64_t removed = std::erase_if(t.jobs, [&](const auto& entry) {
    const JobRecord& job = entry.second;
    return job_status_is_terminal(job.status) && job_creation_day(job.created_at) == day;
  });
  std::erase_if(t.job_keys, [&](const auto& entry) { return !t.jobs.contains(entry.second); });
  return removed;
}

JobIdPage list_day_job_ids(const JobTables& t, JobDay day, std::optional<std::string_view> after,
                           std::uint64_t limit) {
  JobIdPage page;
  for (const auto& [id, job] : t.jobs)
    if (job_creation_day(job.created_at) == day && (!after || id > *after)) page.ids.push_back(id);
  std::sort(page.ids.begin(), page.ids.end());
  if (page.ids.size() < limit) return page;
  page.ids.resize(static_cast<std::size_t>(limit));
  if (limit > 0) page.next_cursor = page.ids.back();
  return page;
}

// --- the JobStore of the in-memory store --------------------------------------------

namespace {

class MemoryJobStore final : public MemoryBacked<JobStore> {
 public:
  using MemoryBacked::MemoryBacked;

  StoreResult<std::optional<std::string>> enqueue_job(JobRetention, const JobRecord& job) override {
    return on_tables([&](JobTables& t) { return memory::enqueue_job(t, job); });
  }
  StoreResult<void> mark_job_published(std::string_view job_id) override {
    return on_tables([&](JobTables& t) { memory::mark_job_published(t, job_id); });
  }
  StoreResult<std::vector<std::string>> list_unpublished_jobs(Timestamp created_before, std::uint64_t limit) override {
    return on_tables([&](JobTables& t) { return memory::list_unpublished_jobs(t, created_before, limit); });
  }
  StoreResult<std::optional<JobRecord>> get_job(std::string_view job_id) override {
    return on_tables([&](JobTables& t) { return memory::get_job(t, job_id); });
  }
  StoreResult<std::optional<std::string>> find_job_by_key(std::string_view job_type,
                                                          std::optional<std::string_view> organisation_id,
                                                          std::string_view key) override {
    return on_tables([&](JobTables& t) { return memory::find_job_by_key(t, job_type, organisation_id, key); });
  }
  StoreResult<void> save_job(JobRetention, const JobRecord& job) override {
    return on_tables([&](JobTables& t) { memory::save_job(t, job); });
  }
  StoreResult<bool> claim_job(JobRetention, const JobRecord& job, std::int32_t expected_attempts) override {
    return on_tables([&](JobTables& t) { return memory::claim_job(t, job, expected_attempts); });
  }
  StoreResult<bool> reclaim_job(JobRetention, const JobRecord& job, std::string_view attempt_token,
                                std::optional<std::string_view> run_token) override {
    return on_tables([&](JobTables& t) { return memory::reclaim_job(t, job, attempt_token, run_token); });
  }
  StoreResult<bool> start_job_run(JobRetention, const JobRecord& job) override {
    return on_tables([&](JobTables& t) { return memory::start_job_run(t, job); });
  }
  StoreResult<std::optional<std::string>> get_job_attempt_token(std::string_view job_id) override {
    return on_tables([&](JobTables& t) { return memory::get_job_attempt_token(t, job_id); });
  }
  StoreResult<std::optional<std::string>> get_job_run_token(std::string_view job_id) override {
    return on_tables([&](JobTables& t) { return memory::get_job_run_token(t, job_id); });
  }
  StoreResult<void> request_job_cancel(JobRetention, std::string_view job_id) override {
    return on_tables([&](JobTables& t) { memory::request_job_cancel(t, job_id); });
  }
  StoreResult<std::vector<JobRecord>> list_resource_jobs(std::string_view resource_id, std::uint64_t limit) override {
    return on_tables([&](JobTables& t) { return memory::list_resource_jobs(t, resource_id, limit); });
  }
  StoreResult<std::vector<JobRecord>> list_user_jobs(std::string_view organisation_id, std::string_view created_by,
                                                     std::uint64_t limit) override {
    return on_tables([&](JobTables& t) { return memory::list_user_jobs(t, organisation_id, created_by, limit); });
  }
  StoreResult<std::uint64_t> purge_terminal_jobs(JobDay day) override {
    return on_tables([&](JobTables& t) { return memory::purge_terminal_jobs(t, day); });
  }
  StoreResult<JobIdPage> list_day_job_ids(JobDay day, std::optional<std::string_view> after,
                                          std::uint64_t limit) override {
    return on_tables([&](JobTables& t) { return memory::list_day_job_ids(t, day, after, limit); });
  }

 private:
  // One critical section over the job tables; no job operation records events.
  template <class F>
  auto on_tables(F&& body) -> StoreResult<std::invoke_result_t<F, JobTables&>> {
    return MemoryBacked::on_tables<JobTables>(std::forward<F>(body));
  }
};

}  // namespace

std::shared_ptr<JobStore> make_job_store(std::shared_ptr<MemoryStore> store) {
  return std::make_shared<MemoryJobStore>(std::move(store));
}

}  // namespace rux::store::memory
