// Sessions over the SQLite store: liveness at the nanosecond, the compare-and-set touch
// and take, the narrow updates and the per-person deletions. Time is a manual clock.
#include <gtest/gtest.h>

#include <limits>

#include "core/store/session_store.hpp"
#include "core/store/sqlite/sqlite_stores.hpp"
#include "core/store/sqlite/test_support.hpp"

namespace rux::store::sqlite {
namespace {

using namespace test_support;

class SessionStoreTest : public ::testing::Test {
 protected:
  SessionRecord session(std::string hash, std::string org = "o1", std::string user = "u1") const {
    SessionRecord s;
    s.token_hash = std::move(hash);
    s.organisation_id = std::move(org);
    s.user_id = std::move(user);
    s.subject = "sub";
    s.refresh_token_enc = "sealed-refresh";
    s.id_token_enc = "sealed-id";
    s.auth_method = "password";
    s.created_at = t_;
    s.checked_at = t_;
    s.expires_at = t_.plus_seconds(3600);
    return s;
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

TEST_F(SessionStoreTest, NarrowUpdatesChangeOnlyTheirFields) {
  SessionRecord s = session("h1");
  s.reauthenticated_at = t_.plus_seconds(5);
  ASSERT_TRUE(sessions_.create_session(s));

  SessionRecord tokens = session("h1", "elsewhere", "someone");
  tokens.refresh_token_enc.reset();
  tokens.id_token_enc.reset();
  tokens.checked_at = t_.plus_seconds(99);
  ASSERT_TRUE(*sessions_.update_session_tokens(tokens));
  SessionRecord expected = s;
  expected.refresh_token_enc.reset();
  expected.id_token_enc.reset();
  EXPECT_EQ(*sessions_.get_session("h1"), expected);

  ASSERT_TRUE(*sessions_.mark_session_reauthenticated("h1", t_.plus_seconds(30)));
  expected.reauthenticated_at = t_.plus_seconds(30);
  EXPECT_EQ(*sessions_.get_session("h1"), expected);
  EXPECT_FALSE(*sessions_.update_session_tokens(session("missing")));
}

TEST_F(SessionStoreTest, TouchIsACompareAndSetOfCheckedAt) {
  ASSERT_TRUE(sessions_.create_session(session("h1")));
  const Timestamp later = t_.plus_seconds(300);
  EXPECT_TRUE(*sessions_.touch_session("h1", t_, later));
  // A second caller that read the same value loses, and the newer value stays.
  EXPECT_FALSE(*sessions_.touch_session("h1", t_, t_.plus_seconds(301)));
  EXPECT_EQ((*sessions_.get_session("h1"))->checked_at, later);
  // The comparison is to the nanosecond.
  EXPECT_FALSE(*sessions_.touch_session("h1", later.plus_nanos(1), t_.plus_seconds(400)));
  EXPECT_FALSE(*sessions_.touch_session("missing", t_, later));
}

TEST_F(SessionStoreTest, ASessionIsTakenOnce) {
  ASSERT_TRUE(sessions_.create_session(session("h1")));
  EXPECT_FALSE(*sessions_.take_session("h1", t_.plus_nanos(1)));  // stale read: not taken
  EXPECT_EQ(rows(), 1);
  EXPECT_TRUE(*sessions_.take_session("h1", t_));
  EXPECT_FALSE(*sessions_.take_session("h1", t_));
  EXPECT_EQ(rows(), 0);
}

TEST_F(SessionStoreTest, PerPersonDeletionAndListing) {
  SessionRecord expired = session("h0");
  expired.expires_at = t_.plus_seconds(-1);
  for (const SessionRecord& s : {session("h3"), session("h1"), session("h2"), expired, session("h9", "o2", "u1"),
                                 session("h8", "o1", "u2")}) {
    ASSERT_TRUE(sessions_.create_session(s));
  }
  auto listed = sessions_.list_user_sessions("o1", "u1");
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 3u);
  EXPECT_EQ((*listed)[0].token_hash, "h1");
  EXPECT_EQ((*listed)[1].token_hash, "h2");
  EXPECT_EQ((*listed)[2].token_hash, "h3");

  ASSERT_TRUE(sessions_.delete_user_sessions("o1", "u1", std::string_view("h2")));
  EXPECT_EQ(query_text(*store_, "SELECT group_concat(token_hash, ',') FROM (SELECT token_hash FROM sessions "
                                "ORDER BY token_hash)"),
            "h2,h8,h9");
  ASSERT_TRUE(sessions_.delete_user_sessions("o1", "u1", std::nullopt));
  EXPECT_EQ(rows(), 2);  // the same user id in another organisation, and another user, stay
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
