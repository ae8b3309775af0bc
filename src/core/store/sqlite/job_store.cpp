// JobStore over SQLite: each job one row of `jobs` holding its JobRecord whole in
// `body`, with the columns the lists search by (organisation, creator, resource,
// creation time and day, `terminal`) rewritten from the record at every write; the
// idempotency keys in `job_keys`; a marker in `unpublished_jobs` from the insert until
// the job is announced.
//
// Rows are live while `expires_ns` lies ahead: every write of a job renews its expiry
// from the caller's retention, every read sees live rows only, and the expired ones
// wait for purge_expired_rows. A job's key row follows its job: each write of the job
// gives the key the job's new expiry, so a job that keeps running keeps its key, and a
// late enqueue with the same key finds the running job instead of making a second one.
//
// The guarded writes and save_job read the stored job and write it back inside one
// BEGIN IMMEDIATE transaction, so the comparison and the write are one step for every
// other writer of the file. save_job is fenced by the attempt token: a save that speaks
// for an attempt (carries an attempt token) is dropped once another attempt holds the
// job, so a worker that was taken over as stale cannot overwrite the new attempt's
// record. Saves without a token (the start-up's recovery) are not fenced.
//
// The key columns hold the empty text as kEmpty, never a default string_view: a view
// without data binds as NULL.
#include "core/store/job_store.hpp"

#include <cstdio>

#include "core/store/sqlite/sqlite_store.hpp"
#include "core/store/sqlite/sqlite_stores.hpp"
#include "core/store/sqlite/unix_nanos.hpp"

namespace rux::store::sqlite {

namespace {

constexpr Query<JobRecord, 2> kLiveJob{"a job", "SELECT body FROM jobs WHERE id = ?1 AND expires_ns > ?2"};
constexpr Sql<9> kPutJob{
    "INSERT OR REPLACE INTO jobs (id, organisation_id, created_by, resource_id, created_at_ns, created_day, "
    "terminal, expires_ns, body) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"};
constexpr Sql<2> kRenewJobKeys{"UPDATE job_keys SET expires_ns = ?2 WHERE job_id = ?1"};
constexpr Query<std::string, 4> kLiveKeyHolder{
    "SELECT job_id FROM job_keys WHERE job_type = ?1 AND organisation_id = ?2 AND key = ?3 AND expires_ns > ?4"};
constexpr Sql<5> kPutJobKey{
    "INSERT OR REPLACE INTO job_keys (job_type, organisation_id, key, job_id, expires_ns) VALUES (?1, ?2, ?3, ?4, ?5)"};
constexpr Sql<2> kPutUnpublished{"INSERT OR REPLACE INTO unpublished_jobs (id, expires_ns) VALUES (?1, ?2)"};
constexpr Sql<1> kDeleteUnpublished{"DELETE FROM unpublished_jobs WHERE id = ?1"};
// A marker counts while its job row is missing (whatever became of it) or its job was
// created before the cutoff; an expired job row not yet purged still counts as there.
constexpr Query<std::string, 3> kUnpublished{
    "SELECT u.id FROM unpublished_jobs u LEFT JOIN jobs j ON j.id = u.id WHERE u.expires_ns > ?3 "
    "AND (j.id IS NULL OR j.created_at_ns < ?1) ORDER BY u.id LIMIT ?2"};
constexpr Query<JobRecord, 3> kResourceJobs{
    "a job", "SELECT body FROM jobs WHERE resource_id = ?1 AND expires_ns > ?3 ORDER BY id DESC LIMIT ?2"};
constexpr Query<JobRecord, 4> kUserJobs{
    "a job",
    "SELECT body FROM jobs WHERE organisation_id = ?1 AND created_by = ?2 AND expires_ns > ?4 "
    "ORDER BY id DESC LIMIT ?3"};
constexpr Sql<2> kPurgeDay{"DELETE FROM jobs WHERE created_day = ?1 AND terminal = 1 AND expires_ns > ?2"};
constexpr Sql<0> kPurgeOrphanKeys{"DELETE FROM job_keys WHERE job_id NOT IN (SELECT id FROM jobs)"};
constexpr Query<std::string, 4> kDayIds{
    "SELECT id FROM jobs WHERE created_day = ?1 AND expires_ns > ?2 AND id > ?3 ORDER BY id LIMIT ?4"};
constexpr Query<JobRecord, 1> kUnfinished{
    "a job", "SELECT body FROM jobs WHERE terminal = 0 AND expires_ns > ?1 ORDER BY id"};

// The `created_day` text: year (at least four digits), month and day, joined by hyphens.
std::string day_text(JobDay day) {
  char text[24];
  const int n = std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(day.year()),
                              static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
  return std::string(text, static_cast<std::size_t>(n));
}

constexpr std::string_view kEmpty = "";

std::string_view key_organisation(const JobRecord& job) {
  return job.organisation_id ? std::string_view(*job.organisation_id) : kEmpty;
}

std::optional<std::string_view> view(const std::optional<std::string>& text) {
  return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

StoreResult<std::optional<JobRecord>> load_job(Read& r, std::string_view id) {
  return r.one(kLiveJob, id, unix_nanos(r.now()));
}

// Writes the job's row with the expiry `expires_ns` and gives its key row, if any, the
// same expiry.
StoreResult<void> put_job_record(Tx& tx, const JobRecord& job, std::int64_t expires_ns) {
  auto written = tx.run(kPutJob, job.id, job.organisation_id, job.created_by, job.resource_id,
                        unix_nanos(job.created_at), day_text(job_creation_day(job.created_at)),
                        job_status_is_terminal(job.status), expires_ns, write_record(job));
  if (!written) return std::unexpected(std::move(written.error()));
  return without_count(tx.run(kRenewJobKeys, job.id, expires_ns));
}

class SqliteJobStore final : public SqliteBacked<JobStore> {
 public:
  using SqliteBacked::SqliteBacked;

  StoreResult<std::optional<std::string>> enqueue_job(JobRetention retention, const JobRecord& job) override {
    const std::int64_t expires = expiry_from_now(retention);
    return db().write([&](Tx& tx) -> StoreResult<std::optional<std::string>> {
      if (job.idempotency_key) {
        const std::string_view org = key_organisation(job);
        auto holder = tx.one(kLiveKeyHolder, job.job_type, org, *job.idempotency_key, unix_nanos(tx.now()));
        if (!holder) return std::unexpected(std::move(holder.error()));
        if (*holder) return std::move(*holder);
        if (auto put = tx.run(kPutJobKey, job.job_type, org, *job.idempotency_key, job.id, expires); !put) {
          return std::unexpected(std::move(put.error()));
        }
      }
      if (auto put = put_job_record(tx, job, expires); !put) return std::unexpected(std::move(put.error()));
      if (auto marked = tx.run(kPutUnpublished, job.id, expires); !marked) {
        return std::unexpected(std::move(marked.error()));
      }
      return std::nullopt;
    });
  }

  StoreResult<void> mark_job_published(std::string_view job_id) override {
    return db().write([&](Tx& tx) { return without_count(tx.run(kDeleteUnpublished, job_id)); });
  }

  StoreResult<std::vector<std::string>> list_unpublished_jobs(Timestamp created_before, std::uint64_t limit) override {
    return db().read([&](Read& r) { return r.all(kUnpublished, unix_nanos(created_before), limit, now_ns(r)); });
  }

  StoreResult<std::optional<JobRecord>> get_job(std::string_view job_id) override {
    return db().read([&](Read& r) { return load_job(r, job_id); });
  }

  StoreResult<std::optional<std::string>> find_job_by_key(std::string_view job_type,
                                                          std::optional<std::string_view> organisation_id,
                                                          std::string_view key) override {
    return db().read([&](Read& r) {
      return r.one(kLiveKeyHolder, job_type, organisation_id.value_or(kEmpty), key, now_ns(r));
    });
  }

  StoreResult<void> save_job(JobRetention retention, const JobRecord& job) override {
    const std::int64_t expires = expiry_from_now(retention);
    return db().write([&](Tx& tx) -> StoreResult<void> {
      auto stored = load_job(tx, job.id);
      if (!stored) return std::unexpected(std::move(stored.error()));
      // A stale attempt's save: another attempt holds the job now.
      if (job.attempt_token && *stored && (*stored)->attempt_token && *(*stored)->attempt_token != *job.attempt_token) {
        return {};
      }
      JobRecord copy = job;
      copy.cancel_requested = *stored && (*stored)->cancel_requested;
      return put_job_record(tx, copy, expires);
    });
  }

  StoreResult<bool> claim_job(JobRetention retention, const JobRecord& job, std::int32_t expected_attempts) override {
    return guarded_write(retention, job.id, [&](JobRecord& stored) {
      if (stored.attempts != expected_attempts) return false;
      stored.status = job.status;
      stored.attempts = job.attempts;
      stored.max_attempts = job.max_attempts;
      stored.timeout_ms = job.timeout_ms;
      stored.not_before = job.not_before;
      stored.started_at = job.started_at;
      stored.heartbeat_at = job.heartbeat_at;
      stored.attempt_token = job.attempt_token;
      return true;
    });
  }

  StoreResult<bool> reclaim_job(JobRetention retention, const JobRecord& job, std::string_view attempt_token,
                                std::optional<std::string_view> run_token) override {
    return guarded_write(retention, job.id, [&](JobRecord& stored) {
      if (!stored.attempt_token || *stored.attempt_token != attempt_token) return false;
      if (view(stored.run_token) != run_token) return false;
      stored.started_at = job.started_at;
      stored.heartbeat_at = job.heartbeat_at;
      stored.attempt_token = job.attempt_token;
      return true;
    });
  }

  StoreResult<bool> start_job_run(JobRetention retention, const JobRecord& job) override {
    return guarded_write(retention, job.id, [&](JobRecord& stored) {
      if (stored.attempt_token != job.attempt_token) return false;
      stored.run_token = job.attempt_token;
      return true;
    });
  }

  StoreResult<std::optional<std::string>> get_job_attempt_token(std::string_view job_id) override {
    return token_of(job_id, &JobRecord::attempt_token);
  }
  StoreResult<std::optional<std::string>> get_job_run_token(std::string_view job_id) override {
    return token_of(job_id, &JobRecord::run_token);
  }

  StoreResult<void> request_job_cancel(JobRetention retention, std::string_view job_id) override {
    auto written = guarded_write(retention, job_id, [](JobRecord& stored) {
      stored.cancel_requested = true;
      return true;
    });
    if (!written) return std::unexpected(std::move(written.error()));
    return {};
  }

  StoreResult<std::vector<JobRecord>> list_resource_jobs(std::string_view resource_id, std::uint64_t limit) override {
    return db().read([&](Read& r) { return r.all(kResourceJobs, resource_id, limit, now_ns(r)); });
  }

  StoreResult<std::vector<JobRecord>> list_user_jobs(std::string_view organisation_id, std::string_view created_by,
                                                     std::uint64_t limit) override {
    return db().read([&](Read& r) { return r.all(kUserJobs, organisation_id, created_by, limit, now_ns(r)); });
  }

  StoreResult<std::uint64_t> purge_terminal_jobs(JobDay day) override {
    const std::string text = day_text(day);
    return db().write([&](Tx& tx) -> StoreResult<std::uint64_t> {
      auto purged = tx.run(kPurgeDay, text, unix_nanos(tx.now()));
      if (!purged) return std::unexpected(std::move(purged.error()));
      if (auto keys = tx.run(kPurgeOrphanKeys); !keys) return std::unexpected(std::move(keys.error()));
      return static_cast<std::uint64_t>(*purged);
    });
  }

  StoreResult<JobIdPage> list_day_job_ids(JobDay day, std::optional<std::string_view> after,
                                          std::uint64_t limit) override {
    const std::string text = day_text(day);
    auto ids = db().read(
        [&](Read& r) { return r.all(kDayIds, text, now_ns(r), after.value_or(kEmpty), limit); });
    if (!ids) return std::unexpected(std::move(ids.error()));
    JobIdPage page{std::move(*ids), std::nullopt};
    if (limit != 0 && page.ids.size() == limit) page.next_cursor = page.ids.back();
    return page;
  }

 private:
  static std::int64_t now_ns(const Read& r) { return unix_nanos(r.now()); }
  std::int64_t expiry_from_now(JobRetention retention) const { return unix_nanos(expiry_after(db().now(), retention)); }

  // Loads the live job, lets `change` edit it or decline (false), writes it back with a
  // renewed expiry. False when there is no live job or `change` declined.
  template <class Change>
  StoreResult<bool> guarded_write(JobRetention retention, std::string_view job_id, Change change) {
    const std::int64_t expires = expiry_from_now(retention);
    return db().write([&](Tx& tx) -> StoreResult<bool> {
      auto stored = load_job(tx, job_id);
      if (!stored) return std::unexpected(std::move(stored.error()));
      if (!*stored || !change(**stored)) return false;
      if (auto put = put_job_record(tx, **stored, expires); !put) return std::unexpected(std::move(put.error()));
      return true;
    });
  }

  StoreResult<std::optional<std::string>> token_of(std::string_view job_id,
                                                   std::optional<std::string> JobRecord::*token) {
    auto job = get_job(job_id);
    if (!job) return std::unexpected(std::move(job.error()));
    if (!*job) return std::nullopt;
    return std::move((**job).*token);
  }
};

}  // namespace

std::shared_ptr<JobStore> make_job_store(std::shared_ptr<SqliteStore> store) {
  return std::make_shared<SqliteJobStore>(std::move(store));
}

StoreResult<std::vector<JobRecord>> recover_unfinished_jobs(SqliteStore& store) {
  return store.read([](Read& r) { return r.all(kUnfinished, unix_nanos(r.now())); });
}

}  // namespace rux::store::sqlite
