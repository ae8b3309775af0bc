// Sessions over the SQLite store, where only the database shows: the body and key
// columns, liveness decided by `expires_ns` with the rows left in place, and bodies that
// do not decode. The behaviour both back ends share runs from store/testing/
// session_cases.hpp. Time is a manual clock.
#include <gtest/gtest.h>

#include <limits>

#include "core/store/session_store.hpp"
#include "core/store/sqlite/sqlite_stores.hpp"
#include "core/store/sqlite/test_support.hpp"
#include "core/store/testing/session_cases.hpp"

namespace rux::store::sqlite {
namespace {

using namespace test_support;

class SessionStoreTest : public ::testing::Test {
 protected:
  SessionRecord session(std::string hash, std::string org = "o1", std::string user = "u1") const {
    return testing::make_session(std::move(hash), t_, std::move(org), std::move(user));
  }

  std::int64_t rows() { return query_int(*store_, "SELECT count(*) FROM sessions"); }

  ScratchFolder folder_;
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  std::shared_ptr<SqliteStore> store_ = open_store(folder_, clock_);
  Stores stores_;
  SessionStore& sessions_ = (serve_from_sqlite(stores_, store_), *stores_.sessions);
  const Timestamp t_ = clock_->now();
};

TEST_F(SessionStoreTest, StoresTheBodyAndKeyColumns) {
  SessionRecord s = session("h1");
  ASSERT_TRUE(sessions_.create_session(s));
  EXPECT_EQ(query_text(*store_, "SELECT body FROM sessions"), write_record(s));
  EXPECT_EQ(query_text(*store_, "SELECT organisation_id || '/' || user_id FROM sessions"), "o1/u1");
  EXPECT_EQ(query_int(*store_, "SELECT expires_ns FROM sessions"), s.expires_at.unix_nanos());
  EXPECT_EQ(*sessions_.get_session("h1"), s);
  EXPECT_EQ(*sessions_.get_session("H1"), std::nullopt);
}

TEST_F(SessionStoreTest, ASessionANanosecondPastItsExpiryIsGoneForReadsAndUpdates) {
  SessionRecord s = session("h1");
  s.expires_at = t_.plus_nanos(-1);
  ASSERT_TRUE(sessions_.create_session(s));
  SessionRecord other = session("h2");
  other.expires_at = t_;  // expiring exactly now is expired too
  ASSERT_TRUE(sessions_.create_session(other));

  for (const char* hash : {"h1", "h2"}) {
    SCOPED_TRACE(hash);
    EXPECT_EQ(*sessions_.get_session(hash), std::nullopt);
    EXPECT_FALSE(*sessions_.update_session_tokens(session(hash)));
    EXPECT_FALSE(*sessions_.mark_session_reauthenticated(hash, t_));
    EXPECT_FALSE(*sessions_.touch_session(hash, t_, t_.plus_seconds(1)));
    EXPECT_FALSE(*sessions_.take_session(hash, t_));
  }
  EXPECT_TRUE(sessions_.list_user_sessions("o1", "u1")->empty());
  EXPECT_EQ(query_text(*store_, "SELECT body FROM sessions WHERE token_hash = 'h1'"), write_record(s));

  // The deletions still remove expired rows.
  ASSERT_TRUE(sessions_.delete_session("h1"));
  EXPECT_EQ(rows(), 1);
  ASSERT_TRUE(sessions_.delete_user_sessions("o1", "u1", std::nullopt));
  EXPECT_EQ(rows(), 0);

  // One nanosecond before its expiry a session is live.
  s.expires_at = t_.plus_nanos(1);
  ASSERT_TRUE(sessions_.create_session(s));
  EXPECT_TRUE(sessions_.get_session("h1")->has_value());
}

TEST_F(SessionStoreTest, AnExpiryBeyondTheNanosecondRangeNeverExpires) {
  SessionRecord s = session("h1");
  s.expires_at = Timestamp{400'000'000'000, 0};  // the year 14645
  ASSERT_TRUE(sessions_.create_session(s));
  EXPECT_EQ(query_int(*store_, "SELECT expires_ns FROM sessions"), std::numeric_limits<std::int64_t>::max());
  clock_->set(Timestamp{9'000'000'000, 0});  // 2255
  EXPECT_EQ(*sessions_.get_session("h1"), s);
}

TEST_F(SessionStoreTest, AnUndecodableBodyIsABackendFailure) {
  execute(*store_,
          "INSERT INTO sessions (token_hash, organisation_id, user_id, expires_ns, body) "
          "VALUES ('bad', 'o1', 'u1', 9223372036854775807, '{\"token_hash\":1}')");
  auto read = sessions_.get_session("bad");
  ASSERT_FALSE(read);
  EXPECT_FALSE(read.error().is_conflict());
  EXPECT_EQ(read.error().text(), "reading a session");
  EXPECT_FALSE(sessions_.list_user_sessions("o1", "u1"));
}

}  // namespace
}  // namespace rux::store::sqlite
