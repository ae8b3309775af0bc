// The push store over SQLite, where only the database shows: the body's left-out keys,
// and a damaged body whose failure names none of the subscription's secrets. The shared
// behaviour runs from store/testing/push_subscription_cases.hpp.
#include <gtest/gtest.h>

#include "core/store/push_subscription_store.hpp"
#include "core/store/sqlite/test_support.hpp"

namespace rux::store::sqlite {
namespace {

using namespace test_support;

class PushSubscriptionStoreTest : public ::testing::Test {
 protected:
  PushSubscriptionStoreTest() { serve_from_sqlite(stores_, store_); }
  PushSubscriptionStore& push() { return *stores_.push_subscriptions; }

  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  ScratchFolder folder_;
  std::shared_ptr<SqliteStore> store_ = open_store(folder_, clock_);
  Stores stores_;
};

TEST_F(PushSubscriptionStoreTest, AbsentOptionalKeysStayOutOfTheBody) {
  PushSubscriptionRecord s;
  s.organisation_id = "o1";
  s.user_id = "u1";
  s.id = "d1";
  s.kind = PushKind::Apns;
  s.endpoint = "device-token";
  s.kinds = {"mention"};
  s.locale = "en";
  s.created_at = clock_->now();
  s.updated_at = clock_->now();
  ASSERT_TRUE(push().put_subscription(s));
  ASSERT_TRUE(push().update_subscription("o1", "u1", "d1", std::nullopt, 2));
  EXPECT_EQ(query_text(*store_, "SELECT body FROM push_subscriptions"),
            R"({"organisation_id":"o1","user_id":"u1","id":"d1","kind":"apns","endpoint":"device-token",)"
            R"("kinds":["mention"],"locale":"en","created_at":"2023-11-14T22:13:20Z",)"
            R"("updated_at":"2023-11-14T22:13:20Z","failures":2})");
}

TEST_F(PushSubscriptionStoreTest, ADamagedBodyFailsWithoutShowingItsSecrets) {
  // Bodies whose codec failure would quote the endpoint or the auth secret.
  for (const char* body : {R"("https://push.example/SECRET-ENDPOINT")",
                           R"({"organisation_id":"o1","user_id":"u1","id":"d1","kind":"SECRET-AUTH"})",
                           R"({"organisation_id":"o1","user_id":"u1","id":"d1","kind":"web_push",)"
                           R"("endpoint":"https://push.example/SECRET-ENDPOINT","auth":7})"}) {
    execute(*store_, "DELETE FROM push_subscriptions");
    RawConnection raw(*store_);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw.get(), "INSERT INTO push_subscriptions VALUES ('o1', 'u1', 'd1', ?1)", -1,
                                 &stmt, nullptr),
              SQLITE_OK);
    sqlite3_bind_text(stmt, 1, body, -1, SQLITE_TRANSIENT);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_DONE);
    sqlite3_finalize(stmt);

    for (const auto& failure : {push().list_user_subscriptions("o1", "u1").error(),
                                push().update_subscription("o1", "u1", "d1", std::nullopt, 1).error()}) {
      const std::string text = failure.chain_text();
      EXPECT_NE(text.find("push subscription"), std::string::npos) << text;
      EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
    }
    EXPECT_EQ(query_text(*store_, "SELECT body FROM push_subscriptions"), body);
  }
}

}  // namespace
}  // namespace rux::store::sqlite
