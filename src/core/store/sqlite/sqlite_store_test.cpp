// The store core: write transactions with their outbox events and pending e-mails,
// reads on their own connections beside an open write, the statement constants and
// their cache, a database that another process keeps busy, and the purge of expired
// rows. Cases that claim durability close the store and read the file through a new
// connection.
#include "core/store/sqlite/sqlite_store.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <stdexcept>

#include "base/app_error.hpp"
#include "core/store/sqlite/test_support.hpp"
#include "core/store/sqlite/unix_nanos.hpp"

namespace rux::store::sqlite {
namespace {

using namespace test_support;

constexpr Sql<5> kInsertSession{
    "INSERT INTO sessions (token_hash, organisation_id, user_id, expires_ns, body) VALUES (?1, ?2, ?3, ?4, ?5)"};
constexpr Query<std::string, 0> kSessionHashes{"SELECT group_concat(token_hash) FROM sessions"};

StoreResult<std::int64_t> insert_session(Tx& tx, std::string_view token_hash, std::int64_t expires_ns) {
  return tx.run(kInsertSession, token_hash, "org-1", "user-1", expires_ns, "{}");
}

// The session hashes a read sees, "" for none.
std::string hashes_read(SqliteStore& store) {
  auto seen = store.read([](Read& r) { return r.one(kSessionHashes); });
  EXPECT_TRUE(seen) << seen.error().chain_text();
  return seen && *seen ? **seen : std::string();
}

class SqliteStoreTest : public ::testing::Test {
 protected:
  ScratchFolder folder_;
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  std::shared_ptr<SqliteStore> store_ = open_store(folder_, clock_);
};

TEST_F(SqliteStoreTest, WriteCommitsRowsEventsAndEmailsTogether) {
  const std::vector<OutboxEvent> events = {event("ev-1"), event("ev-2", PendingEmail{"mail-1", "sealed-1"})};
  auto written = store_->write(events, [](Tx& tx) { return insert_session(tx, "hash-1", 99); });
  ASSERT_TRUE(written) << written.error().chain_text();
  EXPECT_EQ(*written, 1);

  store_.reset();  // close, and read what the file kept through a new connection
  auto reopened = open_store(folder_, clock_);
  EXPECT_EQ(query_int(*reopened, "SELECT count(*) FROM sessions"), 1);
  EXPECT_EQ(query_text(*reopened, "SELECT sealed FROM pending_emails WHERE id = 'mail-1'"), "sealed-1");
  EXPECT_EQ(query_int(*reopened, "SELECT count(*) FROM pending_emails"), 1);
  EXPECT_EQ(query_int(*reopened,
                      "SELECT count(*) FROM outbox WHERE published = 0 AND expires_ns IS NULL "
                      "AND shard = 3 AND created_at_ns = 1700000000250000000"),
            2);
  EXPECT_EQ(query_text(*reopened, "SELECT body FROM outbox WHERE id = 'ev-1'"),
            R"({"id":"ev-1","shard":3,"subject":"rux.events.v1.session.created","organisation_id":"org-1",)"
            R"("payload":[8,1],"created_at":"2023-11-14T22:13:20.250Z","email":null})");
  EXPECT_TRUE(query_text(*reopened, "SELECT body FROM outbox WHERE id = 'ev-2'")
                  .ends_with(R"("email":{"id":"mail-1","sealed":"sealed-1"}})"));
}

TEST_F(SqliteStoreTest, FailedWriteLeavesNothingOfItsRowsOrEvents) {
  // An outbox trigger that refuses one event id lets the failure come from the events
  // themselves, after the data and an earlier event's e-mail were written.
  execute(*store_,
          "CREATE TRIGGER refuse_bad_event BEFORE INSERT ON outbox WHEN NEW.id = 'bad' "
          "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  const std::vector<OutboxEvent> events = {event("good", PendingEmail{"mail-1", "sealed"})};
  const std::vector<OutboxEvent> failing_events = {event("good", PendingEmail{"mail-1", "sealed"}), event("bad")};

  struct Case {
    const char* name;
    std::span<const OutboxEvent> events;
    bool second_statement_fails;
  };
  const Case cases[] = {
      {"second statement fails", events, true},
      {"an event fails", failing_events, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto written = store_->write(c.events, [&](Tx& tx) -> StoreResult<std::int64_t> {
      auto first = insert_session(tx, "hash-1", 99);
      if (!first) return first;
      // A second session under the same hash breaks the primary key.
      return c.second_statement_fails ? insert_session(tx, "hash-1", 99) : first;
    });
    ASSERT_FALSE(written);
    EXPECT_FALSE(written.error().is_conflict());
    EXPECT_EQ(query_int(*store_, "SELECT count(*) FROM sessions"), 0);
    EXPECT_EQ(query_int(*store_, "SELECT count(*) FROM outbox"), 0);
    EXPECT_EQ(query_int(*store_, "SELECT count(*) FROM pending_emails"), 0);
  }

  // The connection stays usable, and a Conflict answered by the body rolls back too.
  auto refused = store_->write(events, [](Tx& tx) -> StoreResult<void> {
    if (auto first = insert_session(tx, "hash-2", 99); !first) return std::unexpected(first.error());
    return std::unexpected(StoreError::conflict("session"));
  });
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is_conflict());
  EXPECT_EQ(query_int(*store_, "SELECT count(*) FROM sessions") + query_int(*store_, "SELECT count(*) FROM outbox"), 0);
  EXPECT_TRUE(store_->write(events, [](Tx& tx) { return insert_session(tx, "hash-3", 99); }));
}

TEST_F(SqliteStoreTest, ExceptionInsideAWriteRollsBackAndFreesTheLock) {
  const std::vector<OutboxEvent> events = {event("ev-1")};
  EXPECT_THROW((void)store_->write(events,
                                   [](Tx& tx) -> StoreResult<std::int64_t> {
                                     (void)insert_session(tx, "hash-1", 99);
                                     throw std::logic_error("a bug");
                                   }),
               std::logic_error);
  EXPECT_EQ(query_int(*store_, "SELECT count(*) FROM sessions"), 0);
  EXPECT_TRUE(store_->write(events, [](Tx& tx) { return insert_session(tx, "hash-1", 99); }));
  EXPECT_EQ(query_int(*store_, "SELECT count(*) FROM outbox"), 1);
}

TEST_F(SqliteStoreTest, RepeatedEventIdKeepsTheLaterEvent) {
  OutboxEvent later = event("ev-1");
  later.subject = "rux.events.v1.session.deleted";
  const std::vector<OutboxEvent> events = {event("ev-1"), later};
  ASSERT_TRUE(store_->write(events, [](Tx& tx) { return insert_session(tx, "hash-1", 99); }));
  EXPECT_EQ(query_int(*store_, "SELECT count(*) FROM outbox"), 1);
  EXPECT_NE(query_text(*store_, "SELECT body FROM outbox").find("session.deleted"), std::string::npos);
}

TEST_F(SqliteStoreTest, ReadsSeeCommittedDataOnlyAndNeverWaitForAWrite) {
  ASSERT_TRUE(store_->write([](Tx& tx) { return insert_session(tx, "committed", 99); }));
  // Inside an open write, on the same thread: a read that waited for the write would
  // never return.
  auto written = store_->write([&](Tx& tx) -> StoreResult<std::string> {
    if (auto done = insert_session(tx, "in-progress", 99); !done) return std::unexpected(done.error());
    auto inside = tx.one(kSessionHashes);  // the write sees its own rows
    if (!inside) return std::unexpected(inside.error());
    EXPECT_EQ(hashes_read(*store_), "committed");
    return inside->value_or("");
  });
  ASSERT_TRUE(written) << written.error().chain_text();
  EXPECT_EQ(*written, "committed,in-progress");
  EXPECT_EQ(hashes_read(*store_), "committed,in-progress");

  // One read is one snapshot: a write committed while it runs stays out of it.
  auto snapshot = store_->read([&](Read& r) -> StoreResult<std::string> {
    auto before = r.one(kSessionHashes);
    if (!before) return std::unexpected(before.error());
    EXPECT_TRUE(store_->write([](Tx& tx) { return insert_session(tx, "later", 99); }));
    auto after = r.one(kSessionHashes);
    if (!after) return std::unexpected(after.error());
    return **before + " | " + **after;
  });
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(*snapshot, "committed,in-progress | committed,in-progress");
  EXPECT_EQ(hashes_read(*store_), "committed,in-progress,later");
}

TEST_F(SqliteStoreTest, ManyReadsRunAtOnceAndEachSeesWholeWrites) {
  // More threads than read connections, each checking that a write of two rows is seen
  // whole or not at all, while one thread writes.
  static constexpr Query<std::int64_t, 0> kTorn{
      "SELECT count(*) FROM sessions WHERE token_hash LIKE 'a-%' AND "
      "substr(token_hash, 3) NOT IN (SELECT substr(token_hash, 3) FROM sessions WHERE token_hash LIKE 'b-%')"};
  constexpr int kWrites = 40;
  std::atomic<bool> writing = true;
  std::atomic<int> torn = 0;
  std::atomic<int> reads = 0;
  std::vector<std::thread> readers;
  for (int i = 0; i < 12; ++i) {
    readers.emplace_back([&] {
      while (writing) {
        auto count = store_->read([&](Read& r) { return r.one(kTorn); });
        if (!count || !*count || **count != 0) ++torn;
        ++reads;
      }
    });
  }
  for (int i = 0; i < kWrites; ++i) {
    EXPECT_TRUE(store_->write([&](Tx& tx) -> StoreResult<void> {
      if (auto a = insert_session(tx, "a-" + std::to_string(i), 99); !a) return std::unexpected(a.error());
      return without_count(insert_session(tx, "b-" + std::to_string(i), 99));
    }));
  }
  writing = false;
  for (auto& t : readers) t.join();
  EXPECT_EQ(torn, 0);
  EXPECT_GT(reads, 0);
  EXPECT_EQ(query_int(*store_, "SELECT count(*) FROM sessions"), 2 * kWrites);
}

TEST_F(SqliteStoreTest, TheLogStartsOverWhileReadsNeverStop) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a bound on the log's size that the sanitizers' slowdown of the checkpoint can pass; the plain run covers it";
#endif
  // Threads that read without a pause: at every commit some read holds the snapshot
  // before it. Unless the store makes room for a whole checkpoint, the log only grows.
  static constexpr Query<std::int64_t, 0> kCount{"SELECT count(*) FROM sessions"};
  std::atomic<bool> writing = true;
  std::vector<std::thread> readers;
  for (int i = 0; i < 8; ++i) {
    readers.emplace_back([&] {
      while (writing) EXPECT_TRUE(store_->read([](Read& r) { return r.one(kCount); }));
    });
  }
  constexpr int kWrites = 500;
  const std::string body(12000, 'x');  // a few overflow pages each
  for (int i = 0; i < kWrites; ++i) {
    ASSERT_TRUE(store_->write([&](Tx& tx) {
      return tx.run(kInsertSession, "hash-" + std::to_string(i), "org-1", "user-1", 99, body);
    }));
  }
  writing = false;
  for (auto& t : readers) t.join();
  // Each write adds a few frames of 4 KiB; the log holds a fraction of them.
  const auto frames = std::filesystem::file_size(store_->file().string() + "-wal") / (4096 + 24);
  EXPECT_LT(frames, 2u * 1000u) << "the log never started over";
  EXPECT_EQ(query_int(*store_, "SELECT count(*) FROM sessions"), kWrites);
}

TEST_F(SqliteStoreTest, AReadConnectionCannotWrite) {
  static constexpr Query<std::string, 0> kDeleteReturning{"DELETE FROM sessions RETURNING token_hash"};
  ASSERT_TRUE(store_->write([](Tx& tx) { return insert_session(tx, "kept", 99); }));
  auto refused = store_->read([&](Read& r) { return r.one(kDeleteReturning); });
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().chain_text().find("readonly"), std::string::npos) << refused.error().chain_text();
  EXPECT_EQ(query_int(*store_, "SELECT count(*) FROM sessions"), 1);
  // The same statement in a write runs to its end: the row goes with its answer.
  auto taken = store_->write([&](Tx& tx) { return tx.one(kDeleteReturning); });
  ASSERT_TRUE(taken && *taken);
  EXPECT_EQ(**taken, "kept");
  EXPECT_EQ(query_int(*store_, "SELECT count(*) FROM sessions"), 0);
}

TEST_F(SqliteStoreTest, TheSameStatementUsedWhileItStepsGetsOneOfItsOwn) {
  static constexpr Query<std::string, 0> kNames{"SELECT name FROM cursors ORDER BY name"};
  static constexpr Sql<2> kPutCursor{"INSERT INTO cursors (name, cursor) VALUES (?1, ?2)"};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(store_->write([&](Tx& tx) { return tx.run(kPutCursor, "c" + std::to_string(i), "0"); }));
  }
  // While the outer use still steps, each row reads the list again through the same
  // constant.
  auto nested = store_->write([&](Tx& tx) -> StoreResult<std::string> {
    auto outer = tx.rows(kNames);
    if (!outer) return std::unexpected(outer.error());
    std::string seen;
    while (true) {
      auto row = outer->next();
      if (!row) return std::unexpected(row.error());
      if (!*row) break;
      auto inner = tx.one(kNames);
      if (!inner || !*inner) return std::unexpected(StoreError::backend("inner statement failed"));
      seen += **row + ":" + **inner + " ";
    }
    return seen;
  });
  ASSERT_TRUE(nested) << nested.error().chain_text();
  EXPECT_EQ(*nested, "c0:c0 c1:c0 c2:c0 ");
}

TEST_F(SqliteStoreTest, AnEmptyTextBindsAsTextNeverAsNull) {
  static constexpr Query<std::string, 1> kTypeOf{"SELECT typeof(?1)"};
  for (const std::string_view empty : {std::string_view(), std::string_view("")}) {
    auto type = store_->read([&](Read& r) { return r.one(kTypeOf, empty); });
    ASSERT_TRUE(type && *type);
    EXPECT_EQ(**type, "text");
  }
}

// The compiler counts a statement's parameters; these hold or the file does not build.
static_assert(detail::numbered_parameter_count("SELECT 1") == 0);
static_assert(detail::numbered_parameter_count("SELECT ?2, ?1, ?2") == 2);
static_assert(detail::numbered_parameter_count("SELECT '?3', \"?4\", 'it''s ?5' -- ?6\n, ?1") == 1);
static_assert(detail::numbered_parameter_count("SELECT json_extract(body, '$.role') WHERE id = ?1") == 1);
template <class T, class... Args>
concept RunsWith = requires(T& tx, const Args&... args) { tx.run(kInsertSession, args...); };
static_assert(RunsWith<Tx, const char*, const char*, const char*, int, const char*>);
static_assert(!RunsWith<Tx, const char*, const char*, const char*, int>);

TEST_F(SqliteStoreTest, StatementTextsMustMatchWhatTheyAreGiven) {
  // A parameter inside a comment, where the compiler's count sees it and SQLite does not.
  static constexpr Sql<1> kCommented{"DELETE FROM cursors /* ?1 */"};
  auto miscounted = store_->write([](Tx& tx) { return tx.run(kCommented, "x"); });
  ASSERT_FALSE(miscounted);
  EXPECT_EQ(miscounted.error().text(), "DELETE FROM cursors /* ?1 */ takes 0 parameters, not 1");

  // SQLite would run only the first of two statements in one text; the store refuses.
  static constexpr Sql<0> kTwo{"DELETE FROM cursors; DELETE FROM sessions"};
  auto two = store_->write([](Tx& tx) { return tx.run(kTwo); });
  ASSERT_FALSE(two);
  EXPECT_EQ(two.error().text(), "not exactly one statement: DELETE FROM cursors; DELETE FROM sessions");
}

// A sleeper that runs `on_sleep` at its first sleep, and otherwise only counts time.
class SleeperWithAHook final : public Sleeper {
 public:
  std::chrono::steady_clock::time_point now() const override { return manual.now(); }
  void sleep_for(std::chrono::nanoseconds wait) const override {
    manual.sleep_for(wait);
    if (auto hook = std::exchange(on_sleep, nullptr)) hook();
  }
  mutable std::function<void()> on_sleep;
  ManualSleeper manual;
};

TEST_F(SqliteStoreTest, AWriteWaitsOutAnotherProcessWithoutHoldingTheStoreAndWithoutSleeping) {
  ScratchFolder folder;
  auto sleeper = std::make_shared<ManualSleeper>();
  auto store = open_store(folder, clock_, OpenOptions{.sleeper = sleeper});
  RawConnection other(*store);  // another process's connection, as far as SQLite can tell
  other.execute("BEGIN IMMEDIATE");

  // Blocked for the whole busy timeout: the waits add up to it, on the injected sleeper.
  auto blocked = store->write([](Tx& tx) { return insert_session(tx, "hash-1", 99); });
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(store_error_is_unavailable(blocked.error())) << blocked.error().chain_text();
  EXPECT_EQ(store_error_to_app_error(blocked.error()).status, 503);
  std::chrono::nanoseconds waited{0};
  for (auto wait : sleeper->waits()) waited += wait;
  EXPECT_EQ(waited, std::chrono::milliseconds(5000));
  EXPECT_EQ(sleeper->waits().front(), std::chrono::milliseconds(1));
  other.execute("COMMIT");
  EXPECT_TRUE(store->write([](Tx& tx) { return insert_session(tx, "hash-1", 99); }));

  // The other process finishes during the first wait; meanwhile the store serves a
  // write of this very thread, so the waiting write held no lock of the store.
  ScratchFolder second_folder;
  auto hooked = std::make_shared<SleeperWithAHook>();
  auto second = open_store(second_folder, clock_, OpenOptions{.sleeper = hooked});
  RawConnection second_other(*second);
  second_other.execute("BEGIN IMMEDIATE");
  hooked->on_sleep = [&] {
    second_other.execute("COMMIT");
    EXPECT_TRUE(second->write([](Tx& tx) { return insert_session(tx, "meanwhile", 99); }));
  };
  auto waited_out = second->write([](Tx& tx) { return insert_session(tx, "after-the-wait", 99); });
  ASSERT_TRUE(waited_out) << waited_out.error().chain_text();
  EXPECT_EQ(hooked->manual.waits().size(), 1u);
  EXPECT_EQ(query_text(*second, "SELECT group_concat(token_hash) FROM sessions"), "after-the-wait,meanwhile");
}

TEST_F(SqliteStoreTest, PurgeDeletesRowsExpiredAtOrBeforeNowFromTheElevenTables) {
  const std::int64_t now = unix_nanos(clock_->now());
  const std::vector<OutboxEvent> events = {event("unpublished")};
  auto seeded = store_->write(events, [&](Tx& tx) -> StoreResult<void> {
    for (auto [hash, expires] : {std::pair{"at-now", now}, std::pair{"a-nanosecond-later", now + 1}}) {
      if (auto done = insert_session(tx, hash, expires); !done) return std::unexpected(done.error());
    }
    return {};
  });
  ASSERT_TRUE(seeded) << seeded.error().chain_text();
  // One expired row in each other table the purge visits, and rows that never expire.
  RawConnection raw(*store_);
  const std::string expired = std::to_string(now - 5);
  for (std::string sql : {
           "INSERT INTO login_attempts VALUES ('k', ?, '[]')",
           "INSERT INTO login_flows VALUES ('h', 's', ?)",
           "INSERT INTO outbox VALUES ('published', 0, 0, 1, ?, '{}')",
           "INSERT INTO processed_events VALUES ('c', 'e', ?)",
           "INSERT INTO jobs VALUES ('j', NULL, NULL, NULL, 0, '2023-11-14', 1, ?, '{}')",
           "INSERT INTO unpublished_jobs VALUES ('j', ?)",
           "INSERT INTO job_keys VALUES ('t', 'o', 'k', 'j', ?)",
           "INSERT INTO leases VALUES ('l', 'h', ?)",
           "INSERT INTO audit VALUES ('a', 'o', 0, ?, '{}')",
           "INSERT INTO notifications VALUES ('o', 'u', 'n', ?, '{}')",
           "INSERT INTO chat_placeholder_leases VALUES ('o', 'c', 'h', ?)",
       }) {
    raw.execute(sql.replace(sql.find('?'), 1, expired));
  }
  raw.execute("INSERT INTO audit VALUES ('kept', 'o', 0, NULL, '{}')");
  ASSERT_TRUE(seeded) << seeded.error().chain_text();

  auto purged = store_->purge_expired_rows(now);
  ASSERT_TRUE(purged) << purged.error().chain_text();
  EXPECT_EQ(*purged, 11u);
  EXPECT_EQ(query_text(*store_, "SELECT group_concat(token_hash) FROM sessions"), "a-nanosecond-later");
  EXPECT_EQ(query_text(*store_, "SELECT group_concat(id) FROM outbox"), "unpublished");
  EXPECT_EQ(query_text(*store_, "SELECT group_concat(event_id) FROM audit"), "kept");
  // The purge does not visit the placeholder leases.
  EXPECT_EQ(query_int(*store_, "SELECT count(*) FROM chat_placeholder_leases"), 1);
}

}  // namespace
}  // namespace rux::store::sqlite
