// Login attempts, login flows and pending e-mails over the SQLite store, where only the
// database shows: stored bodies and expiry columns, rows left for the purge, bodies of
// other shapes. The behaviour both back ends share runs from store/testing/
// sign_in_cases.hpp. Time is a manual clock moved by hand.
#include <gtest/gtest.h>

#include <limits>

#include "core/store/cursor_store.hpp"
#include "core/store/login_attempt_store.hpp"
#include "core/store/login_flow_store.hpp"
#include "core/store/pending_email_store.hpp"
#include "core/store/sqlite/sqlite_stores.hpp"
#include "core/store/sqlite/test_support.hpp"
#include "core/store/sqlite/unix_nanos.hpp"
#include "core/store/store_health.hpp"

namespace rux::store::sqlite {
namespace {

using namespace test_support;

class SmallStoresTest : public ::testing::Test {
 protected:
  SmallStoresTest() { serve_from_sqlite(stores_, store_); }

  ScratchFolder folder_;
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  std::shared_ptr<SqliteStore> store_ = open_store(folder_, clock_);
  Stores stores_;
  const Timestamp t_ = clock_->now();
};

TEST_F(SmallStoresTest, OnlyTheBuiltInterfacesAreServed) {
  EXPECT_TRUE(stores_.organisations && stores_.users && stores_.sessions && stores_.login_attempts &&
              stores_.health && stores_.login_flows && stores_.pending_emails && stores_.cursors &&
              stores_.conversations && stores_.workspaces);
  EXPECT_TRUE(stores_.outbox && stores_.processed_events && stores_.jobs && stores_.leases && stores_.storage_usage &&
              stores_.audit && stores_.data_exports);
  EXPECT_FALSE(stores_.billing);
}

TEST_F(SmallStoresTest, LoginAttemptsAreStoredAsAnArrayWithTheWindowsEnd) {
  LoginAttemptStore& attempts = *stores_.login_attempts;
  auto first = attempts.record_login_attempt("login:a@example.com", 60, t_);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, 1u);
  EXPECT_EQ(query_text(*store_, "SELECT body FROM login_attempts"), R"(["2023-11-14T22:13:20Z"])");
  EXPECT_EQ(query_int(*store_, "SELECT expires_ns FROM login_attempts"), unix_nanos(t_.plus_seconds(60)));
}

TEST_F(SmallStoresTest, LoginAttemptsStopAtTheLimitWithoutChangingTheList) {
  LoginAttemptStore& attempts = *stores_.login_attempts;
  for (std::uint32_t i = 1; i <= kMaxLoginAttempts; ++i) {
    ASSERT_EQ(*attempts.record_login_attempt("k", 3600, t_.plus_nanos(i)), i);
  }
  const std::string full = query_text(*store_, "SELECT body FROM login_attempts");
  const std::int64_t expiry = query_int(*store_, "SELECT expires_ns FROM login_attempts");

  EXPECT_EQ(*attempts.record_login_attempt("k", 3600, t_.plus_seconds(10)), kMaxLoginAttempts + 1);
  EXPECT_EQ(query_text(*store_, "SELECT body FROM login_attempts"), full);
  EXPECT_EQ(query_int(*store_, "SELECT expires_ns FROM login_attempts"), expiry);

  // Once the old attempts have left the window, attempts count again.
  EXPECT_EQ(*attempts.record_login_attempt("k", 3600, t_.plus_seconds(3601)), 1u);
}

TEST_F(SmallStoresTest, LoginAttemptBodiesOfOtherShapes) {
  LoginAttemptStore& attempts = *stores_.login_attempts;
  execute(*store_, "INSERT INTO login_attempts VALUES ('shape', 1, '{\"count\":3}')");
  EXPECT_EQ(*attempts.record_login_attempt("shape", 60, t_), 1u);  // another JSON shape: no attempts

  execute(*store_, "INSERT INTO login_attempts VALUES ('broken', 1, '[not json')");
  auto broken = attempts.record_login_attempt("broken", 60, t_);
  ASSERT_FALSE(broken);
  EXPECT_FALSE(broken.error().is_conflict());
  EXPECT_EQ(query_text(*store_, "SELECT body FROM login_attempts WHERE key = 'broken'"), "[not json");
}

TEST_F(SmallStoresTest, ExpiredFlowRowsWaitForThePurgeUnlessTaken) {
  LoginFlowStore& flows = *stores_.login_flows;
  ASSERT_TRUE(flows.put_login_flow("h1", "sealed", std::chrono::seconds(600)));
  clock_->advance_nanos(600'000'000'000);  // exactly at the expiry instant
  EXPECT_EQ(*flows.get_login_flow("h1"), std::nullopt);
  EXPECT_EQ(query_int(*store_, "SELECT count(*) FROM login_flows"), 1);  // left for the purge
  EXPECT_EQ(*flows.take_login_flow("h1"), std::nullopt);
  EXPECT_EQ(query_int(*store_, "SELECT count(*) FROM login_flows"), 0);

  ASSERT_TRUE(flows.put_login_flow("forever", "sealed", std::chrono::nanoseconds::max()));
  EXPECT_EQ(query_int(*store_, "SELECT expires_ns FROM login_flows WHERE id_hash = 'forever'"),
            std::numeric_limits<std::int64_t>::max());
}

TEST_F(SmallStoresTest, AnyWriteCommitsItsPendingEmails) {
  std::vector<OutboxEvent> events(1);
  events[0].id = "ev";
  events[0].email = PendingEmail{"mail-1", "sealed-mail"};
  ASSERT_TRUE(store_->write(events, [](Tx&) -> StoreResult<void> { return {}; }));
  EXPECT_EQ(*stores_.pending_emails->get_pending_email("mail-1"), "sealed-mail");
  EXPECT_EQ(query_int(*store_, "SELECT count(*) FROM pending_emails"), 1);
}

}  // namespace
}  // namespace rux::store::sqlite
