// The store core: write transactions with their outbox events and pending e-mails,
// the statement cache, failures of a busy database, and the purge of expired rows.
// Cases that claim durability close the store and read the file through a new one.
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

constexpr std::string_view kInsertSession =
    "INSERT INTO sessions (token_hash, organisation_id, user_id, expires_ns, body) VALUES (?1, ?2, ?3, ?4, ?5)";

StoreResult<std::int64_t> insert_session(Tx& tx, std::string_view token_hash, std::int64_t expires_ns) {
  return tx.execute_cached(kInsertSession, token_hash, "org-1", "user-1", expires_ns, "{}");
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

TEST_F(SqliteStoreTest, StatementCacheServesMoreStatementsThanItHoldsAndNestedUses) {
  // Twenty distinct statements cycle through a cache of sixteen, twice over.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 20; ++i) {
      static const std::vector<std::string> kStatements = [] {
        std::vector<std::string> out;
        for (int j = 0; j < 20; ++j) {
          out.push_back("INSERT OR REPLACE INTO cursors (name, cursor) VALUES (?1, ?2) -- " + std::to_string(j));
        }
        return out;
      }();
      auto done = store_->write([&](Tx& tx) {
        return tx.execute_cached(kStatements[static_cast<std::size_t>(i)], "c" + std::to_string(i),
                                 std::to_string(round));
      });
      ASSERT_TRUE(done) << done.error().chain_text();
    }
  }
  EXPECT_EQ(query_int(*store_, "SELECT count(*) FROM cursors WHERE cursor = '1'"), 20);

  // The same text used while a first use is still stepping gets a statement of its own.
  auto nested = store_->write([](Tx& tx) -> StoreResult<std::int64_t> {
    auto outer = tx.cached("SELECT name FROM cursors ORDER BY name");
    if (!outer) return std::unexpected(outer.error());
    std::int64_t rows = 0;
    while (auto row = outer->step()) {
      if (!*row) break;
      auto inner = tx.cached("SELECT name FROM cursors ORDER BY name");
      if (!inner || !inner->step()) return std::unexpected(StoreError::backend("inner statement failed"));
      ++rows;
    }
    return rows;
  });
  ASSERT_TRUE(nested);
  EXPECT_EQ(*nested, 20);
}

TEST_F(SqliteStoreTest, StatementTextsMustMatchWhatTheyAreGiven) {
  auto short_of_one = store_->write([](Tx& tx) { return tx.execute_cached(kInsertSession, "hash", "org", "user", 1); });
  ASSERT_FALSE(short_of_one);
  EXPECT_TRUE(short_of_one.error().text().ends_with(" takes 5 parameters, not 4"));
  EXPECT_EQ(query_int(*store_, "SELECT count(*) FROM sessions"), 0);

  // SQLite would run only the first of two statements in one text; the store refuses.
  auto two = store_->write([](Tx& tx) { return tx.execute_cached("DELETE FROM cursors; DELETE FROM sessions"); });
  ASSERT_FALSE(two);
  EXPECT_EQ(two.error().text(), "not exactly one statement: DELETE FROM cursors; DELETE FROM sessions");
}

TEST_F(SqliteStoreTest, BusyDatabaseIsATransientFailure) {
  ScratchFolder folder;
  auto store = open_store(folder, clock_, OpenOptions{.busy_timeout = std::chrono::milliseconds(0)});
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(folder.database().c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

  auto blocked = store->write([](Tx& tx) { return insert_session(tx, "hash-1", 99); });
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(store_error_is_unavailable(blocked.error())) << blocked.error().chain_text();
  EXPECT_EQ(store_error_to_app_error(blocked.error()).status, 503);

  ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  EXPECT_TRUE(store->write([](Tx& tx) { return insert_session(tx, "hash-1", 99); }));
}

TEST_F(SqliteStoreTest, PurgeDeletesRowsExpiredAtOrBeforeNowFromTheElevenTables) {
  const std::int64_t now = unix_nanos(clock_->now());
  const std::vector<OutboxEvent> events = {event("unpublished")};
  auto seeded = store_->write(events, [&](Tx& tx) -> StoreResult<void> {
    for (auto [hash, expires] : {std::pair{"at-now", now}, std::pair{"a-nanosecond-later", now + 1}}) {
      if (auto done = insert_session(tx, hash, expires); !done) return std::unexpected(done.error());
    }
    // One expired row in each other table the purge visits, and rows that never expire.
    for (std::string_view sql : {
             "INSERT INTO login_attempts VALUES ('k', ?1, '[]')",
             "INSERT INTO login_flows VALUES ('h', 's', ?1)",
             "INSERT INTO outbox VALUES ('published', 0, 0, 1, ?1, '{}')",
             "INSERT INTO processed_events VALUES ('c', 'e', ?1)",
             "INSERT INTO jobs VALUES ('j', NULL, NULL, NULL, 0, '2023-11-14', 1, ?1, '{}')",
             "INSERT INTO unpublished_jobs VALUES ('j', ?1)",
             "INSERT INTO job_keys VALUES ('t', 'o', 'k', 'j', ?1)",
             "INSERT INTO leases VALUES ('l', 'h', ?1)",
             "INSERT INTO audit VALUES ('a', 'o', 0, ?1, '{}')",
             "INSERT INTO notifications VALUES ('o', 'u', 'n', ?1, '{}')",
             "INSERT INTO chat_placeholder_leases VALUES ('o', 'c', 'h', ?1)",
         }) {
      if (auto done = tx.execute_cached(sql, now - 5); !done) return std::unexpected(done.error());
    }
    return without_count(tx.execute_cached("INSERT INTO audit VALUES ('kept', 'o', 0, NULL, '{}')"));
  });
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
