// The outbox and processed events over the SQLite store, where only the database
// shows: the expiry a published event and a processed mark are given, marks that stop
// counting at their expiry before any purge, and bodies that do not decode. The
// behaviour both back ends share runs from store/testing/coordination_cases.hpp.
#include <gtest/gtest.h>

#include "core/store/outbox_store.hpp"
#include "core/store/processed_event_store.hpp"
#include "core/store/sqlite/sqlite_stores.hpp"
#include "core/store/sqlite/test_support.hpp"
#include "core/store/sqlite/unix_nanos.hpp"

namespace rux::store::sqlite {
namespace {

using namespace test_support;

class SqliteOutboxStoreTest : public ::testing::Test {
 protected:
  ScratchFolder folder_;
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  std::shared_ptr<SqliteStore> store_ = open_store(folder_, clock_);
  Stores stores_ = [this] {
    Stores s;
    serve_from_sqlite(s, store_);
    return s;
  }();
  const Timestamp t_ = clock_->now();
};

TEST_F(SqliteOutboxStoreTest, APublishedEventExpiresAfterTheRelaysRetention) {
  OutboxStore& outbox = *stores_.outbox;
  const std::vector<OutboxEvent> events = {event("e1"), event("e2")};
  ASSERT_TRUE(outbox.append_outbox(events));
  EXPECT_EQ(query_text(*store_, "SELECT group_concat(ifnull(expires_ns, 'null')) FROM outbox"), "null,null");

  ASSERT_TRUE(outbox.mark_outbox_published("e1", Duration{60, 0}));
  const std::int64_t expires = unix_nanos(t_.plus_seconds(60));
  EXPECT_EQ(query_text(*store_, "SELECT published || '|' || expires_ns FROM outbox WHERE id = 'e1'"),
            "1|" + std::to_string(expires));
  ASSERT_TRUE(store_->purge_expired_rows(expires));
  EXPECT_EQ(query_text(*store_, "SELECT group_concat(id) FROM outbox"), "e2");

  // A body that does not decode fails the listing whole.
  execute(*store_, "UPDATE outbox SET body = 'not json' WHERE id = 'e2'");
  auto listed = outbox.list_unpublished_outbox(3, t_.plus_seconds(9'999'999), std::nullopt, 10);
  ASSERT_FALSE(listed);
  EXPECT_FALSE(listed.error().is_conflict());
}

TEST_F(SqliteOutboxStoreTest, AProcessedMarkStopsCountingAtItsExpiry) {
  ProcessedEventStore& processed = *stores_.processed_events;
  ASSERT_TRUE(processed.mark_event_processed("relay", "e1", Duration{60, 0}));
  clock_->advance_nanos(59'000'000'000);
  ASSERT_TRUE(processed.mark_event_processed("relay", "e1", Duration{60, 0}));  // renewed to t+119
  clock_->advance_nanos(59'000'000'000);
  EXPECT_TRUE(*processed.is_event_processed("relay", "e1"));
  clock_->advance_nanos(1'000'000'000);  // exactly at the expiry, the row still there
  EXPECT_FALSE(*processed.is_event_processed("relay", "e1"));
  EXPECT_EQ(query_int(*store_, "SELECT count(*) FROM processed_events"), 1);
}

}  // namespace
}  // namespace rux::store::sqlite
