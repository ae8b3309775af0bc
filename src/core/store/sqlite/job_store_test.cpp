// Jobs over the SQLite store, where only the database shows: the key columns beside the
// body, expiry of rows by retention (rows left in place until purged), a key row that
// follows its job's expiry, the recovery list and bodies that do not decode. The
// behaviour both back ends share runs from store/testing/job_cases.hpp.
#include <gtest/gtest.h>

#include "core/store/job_store.hpp"
#include "core/store/sqlite/sqlite_stores.hpp"
#include "core/store/sqlite/test_support.hpp"
#include "core/store/sqlite/unix_nanos.hpp"

namespace rux::store::sqlite {
namespace {

using namespace test_support;
using namespace std::chrono_literals;

constexpr Duration kHour{3600, 0};

class SqliteJobStoreTest : public ::testing::Test {
 protected:
  JobRecord job(std::string id, std::optional<std::string> key = std::nullopt) const {
    JobRecord j;
    j.id = std::move(id);
    j.job_type = "file.purge";
    j.organisation_id = "o1";
    j.idempotency_key = std::move(key);
    j.max_attempts = 5;
    j.payload = boost::json::object{{"n", 1}};
    j.created_at = t_;
    return j;
  }
  void put(const JobRecord& j, Duration retention = kHour) {
    auto r = jobs_.enqueue_job(retention, j);
    ASSERT_TRUE(r && !*r) << j.id;
  }
  std::int64_t count(std::string_view table) {
    return query_int(*store_, "SELECT count(*) FROM " + std::string(table));
  }
  std::int64_t expiry_of(std::string_view id) {
    return query_int(*store_, "SELECT expires_ns FROM jobs WHERE id = '" + std::string(id) + "'");
  }
  void advance(std::chrono::seconds s) { clock_->advance_nanos(s.count() * 1'000'000'000); }

  ScratchFolder folder_;
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  std::shared_ptr<SqliteStore> store_ = open_store(folder_, clock_);
  Stores stores_;
  JobStore& jobs_ = (serve_from_sqlite(stores_, store_), *stores_.jobs);
  const Timestamp t_ = clock_->now();
};

TEST_F(SqliteJobStoreTest, ARowHoldsTheRecordAndTheColumnsTheListsSearchBy) {
  JobRecord j = job("j1", "k1");
  j.created_by = "u1";
  j.created_at = Timestamp{1'741'383'000, 5};  // 2025-03-07T21:30:00Z, 23:30 at UTC+2
  put(j);
  JobRecord bare = job("j2");
  bare.organisation_id.reset();
  bare.status = JobStatus::Dead;
  bare.created_at = Timestamp{1'741'397'400, 0};  // 2025-03-08T01:30:00Z
  put(bare);

  EXPECT_EQ(query_text(*store_, "SELECT body FROM jobs WHERE id = 'j1'"), write_record(j));
  EXPECT_EQ(query_text(*store_,
                       "SELECT organisation_id || '|' || created_by || '|' || ifnull(resource_id, 'null') || '|' || "
                       "created_at_ns || '|' || created_day || '|' || terminal FROM jobs WHERE id = 'j1'"),
            "o1|u1|null|1741383000000000005|2025-03-07|0");
  EXPECT_EQ(query_text(*store_, "SELECT ifnull(organisation_id, 'null') || '|' || created_day || '|' || terminal "
                                "FROM jobs WHERE id = 'j2'"),
            "null|2025-03-08|1");
  const std::int64_t expires = unix_nanos(t_.plus_seconds(3600));
  EXPECT_EQ(expiry_of("j1"), expires);
  EXPECT_EQ(query_text(*store_, "SELECT job_type || '|' || organisation_id || '|' || key || '|' || job_id || '|' || "
                                "expires_ns FROM job_keys"),
            "file.purge|o1|k1|j1|" + std::to_string(expires));
  EXPECT_EQ(query_int(*store_, "SELECT expires_ns FROM unpublished_jobs WHERE id = 'j2'"), expires);
  EXPECT_EQ(*jobs_.get_job("j1"), j);
}

TEST_F(SqliteJobStoreTest, ASecondEnqueueWithALiveKeyWritesNothing) {
  put(job("j1", "k"));
  const std::string before = query_text(*store_, "SELECT group_concat(expires_ns) FROM job_keys");
  advance(60s);
  auto again = jobs_.enqueue_job(kHour, job("j2", "k"));
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, "j1");
  EXPECT_EQ(count("jobs"), 1);
  EXPECT_EQ(count("unpublished_jobs"), 1);
  EXPECT_EQ(query_text(*store_, "SELECT group_concat(expires_ns) FROM job_keys"), before);
}

TEST_F(SqliteJobStoreTest, AKeyLastsAsLongAsItsJobIsWritten) {
  put(job("j1", "k"));
  // The job runs past the retention it was enqueued with; each write renews its row and
  // with it the key.
  for (int beat = 0; beat < 3; ++beat) {
    advance(50min);
    JobRecord running = *jobs_.get_job("j1").value();
    running.status = JobStatus::Running;
    ASSERT_TRUE(jobs_.save_job(kHour, running));
  }
  advance(50min);  // 200 minutes after the enqueue
  EXPECT_EQ(*jobs_.find_job_by_key("file.purge", "o1", "k"), "j1");
  auto late = jobs_.enqueue_job(kHour, job("j2", "k"));
  ASSERT_TRUE(late);
  EXPECT_EQ(*late, "j1");  // no second job while the first still runs

  // Once the job's row has expired, so has its key: the key now names a new job.
  advance(10min);
  EXPECT_EQ(*jobs_.get_job("j1"), std::nullopt);
  EXPECT_EQ(*jobs_.find_job_by_key("file.purge", "o1", "k"), std::nullopt);
  put(job("j3", "k"));
  EXPECT_EQ(*jobs_.find_job_by_key("file.purge", "o1", "k"), "j3");
  EXPECT_EQ(count("job_keys"), 1);
}

TEST_F(SqliteJobStoreTest, AnExpiredJobIsGoneForReadsAndGuardedWritesButItsMarkerStillCounts) {
  JobRecord j = job("j1");
  j.attempt_token = "a";
  put(j, Duration{60, 0});
  advance(60s);  // exactly at its expiry
  EXPECT_EQ(*jobs_.get_job("j1"), std::nullopt);
  EXPECT_EQ(*jobs_.get_job_attempt_token("j1"), std::nullopt);
  EXPECT_FALSE(*jobs_.claim_job(kHour, j, 0));
  EXPECT_FALSE(*jobs_.reclaim_job(kHour, j, "a", std::nullopt));
  EXPECT_FALSE(*jobs_.start_job_run(kHour, j));
  ASSERT_TRUE(jobs_.request_job_cancel(kHour, "j1"));
  EXPECT_EQ(expiry_of("j1"), unix_nanos(t_.plus_seconds(60)));  // none of them wrote
  EXPECT_TRUE(jobs_.list_resource_jobs("r", 10)->empty());
  EXPECT_TRUE(jobs_.list_day_job_ids(job_creation_day(t_), std::nullopt, 10)->ids.empty());

  // A row that has expired but is not yet purged still counts as present for the
  // markers: a job created at the cutoff is too young to list, a missing one is listed.
  JobRecord m = job("m");
  m.created_at = clock_->now();
  put(m);
  ASSERT_TRUE(jobs_.save_job(Duration{}, m));  // its row expires at once; its marker stays
  EXPECT_EQ(*jobs_.get_job("m"), std::nullopt);
  EXPECT_EQ(*jobs_.list_unpublished_jobs(m.created_at, 10), std::vector<std::string>{});
  EXPECT_EQ(*jobs_.list_unpublished_jobs(m.created_at.plus_nanos(1), 10), std::vector<std::string>{"m"});
  execute(*store_, "DELETE FROM jobs WHERE id = 'm'");
  EXPECT_EQ(*jobs_.list_unpublished_jobs(m.created_at, 10), std::vector<std::string>{"m"});

  // A save of a job without a live row stores it anew, without a cancel request.
  j.cancel_requested = true;
  ASSERT_TRUE(jobs_.save_job(kHour, j));
  EXPECT_FALSE(jobs_.get_job("j1")->value().cancel_requested);
}

TEST_F(SqliteJobStoreTest, EveryWriteThatAppliesRenewsTheRowAndAFailedGuardDoesNot) {
  JobRecord j = job("j1");
  j.status = JobStatus::Succeeded;
  put(j);
  advance(10s);
  const std::int64_t first = expiry_of("j1");
  EXPECT_FALSE(*jobs_.claim_job(kHour, j, 7));
  EXPECT_EQ(expiry_of("j1"), first);
  ASSERT_TRUE(jobs_.request_job_cancel(kHour, "j1"));  // even on a finished job
  EXPECT_EQ(expiry_of("j1"), unix_nanos(t_.plus_seconds(3610)));
  EXPECT_TRUE(jobs_.get_job("j1")->value().cancel_requested);

  // A retention too long to add keeps the row for good.
  ASSERT_TRUE(jobs_.save_job(Duration{std::uint64_t{1} << 63, 0}, j));
  EXPECT_EQ(expiry_of("j1"), std::numeric_limits<std::int64_t>::max());
}

TEST_F(SqliteJobStoreTest, PurgeLeavesExpiredRowsToTheExpiryPurge) {
  JobRecord done = job("done", "k1");
  done.status = JobStatus::Failed;
  put(done, Duration{60, 0});
  JobRecord kept = job("kept", "k2");
  kept.status = JobStatus::Cancelled;
  put(kept);
  advance(60s);
  EXPECT_EQ(*jobs_.purge_terminal_jobs(job_creation_day(t_)), 1u);  // "done" had expired: not counted
  EXPECT_EQ(query_text(*store_, "SELECT group_concat(id) FROM jobs"), "done");
  // The key of the purged job goes; the expired job's row still stands, so its key does.
  EXPECT_EQ(query_text(*store_, "SELECT group_concat(key) FROM job_keys"), "k1");
  EXPECT_EQ(count("unpublished_jobs"), 2);
}

TEST_F(SqliteJobStoreTest, RecoveryListsTheLiveUnfinishedJobsInIdOrder) {
  const std::pair<const char*, JobStatus> rows[] = {{"c", JobStatus::Running},   {"a", JobStatus::Queued},
                                                    {"b", JobStatus::Succeeded}, {"d", JobStatus::Dead},
                                                    {"e", JobStatus::Failed},    {"f", JobStatus::Cancelled}};
  for (const auto& [id, status] : rows) {
    JobRecord j = job(id);
    j.status = status;
    put(j);
  }
  JobRecord expired = job("0");
  put(expired, Duration{});  // a zero retention: not live for any later read
  auto open = recover_unfinished_jobs(*store_);
  ASSERT_TRUE(open) << open.error().chain_text();
  std::string ids;
  for (const JobRecord& j : *open) ids += j.id;
  EXPECT_EQ(ids, "ac");

  // A body that does not decode fails every read that meets it, a list whole.
  execute(*store_, "UPDATE jobs SET body = '{\"id\":1}', resource_id = 'r' WHERE id = 'c'");
  auto bad = recover_unfinished_jobs(*store_);
  ASSERT_FALSE(bad);
  EXPECT_FALSE(bad.error().is_conflict());
  EXPECT_FALSE(jobs_.get_job("c"));
  EXPECT_FALSE(jobs_.list_resource_jobs("r", 10));
  EXPECT_TRUE(jobs_.get_job("a"));
}

}  // namespace
}  // namespace rux::store::sqlite
