// Session cases over every back end: the compare-and-set touch and take, the narrow
// updates, the per-person deletions and listing, and expiry where the back ends differ.
#pragma once

#include "core/store/session_store.hpp"
#include "core/store/testing/store_cases.hpp"

namespace rux::store::testing {

// A session live for an hour from `at`, checked at `at`.
inline SessionRecord make_session(std::string hash, Timestamp at, std::string org = "o1", std::string user = "u1") {
  SessionRecord s;
  s.token_hash = std::move(hash);
  s.organisation_id = std::move(org);
  s.user_id = std::move(user);
  s.subject = "sub";
  s.refresh_token_enc = "sealed-refresh";
  s.id_token_enc = "sealed-id";
  s.auth_method = "password";
  s.created_at = at;
  s.checked_at = at;
  s.expires_at = at.plus_seconds(3600);
  return s;
}

template <class BackEnd>
class SessionCases : public StoreCasesTest<BackEnd> {
 protected:
  SessionRecord session(std::string hash, std::string org = "o1", std::string user = "u1") const {
    return make_session(std::move(hash), this->t_, std::move(org), std::move(user));
  }
  SessionStore& sessions() { return *this->stores().sessions; }
};

TYPED_TEST_SUITE_P(SessionCases);

TYPED_TEST_P(SessionCases, ASecondCreateUnderOneHashReplacesTheFirst) {
  SessionRecord first = this->session("h1");
  SessionRecord second = this->session("h1", "o1", "u2");
  ASSERT_TRUE(this->sessions().create_session(first));
  ASSERT_TRUE(this->sessions().create_session(second));
  EXPECT_EQ(*this->sessions().get_session("h1"), second);
  EXPECT_EQ(*this->sessions().get_session("H1"), std::nullopt);  // byte for byte
  EXPECT_TRUE(this->sessions().list_user_sessions("o1", "u1")->empty());
}

TYPED_TEST_P(SessionCases, ExpiredSessionsReadAsTheBackEndDecides) {
  SessionRecord past = this->session("h1");
  past.expires_at = this->t_.plus_nanos(-1);
  SessionRecord now = this->session("h2");
  now.expires_at = this->t_;  // expiring exactly now counts as expired where expiry counts
  ASSERT_TRUE(this->sessions().create_session(past));
  ASSERT_TRUE(this->sessions().create_session(now));

  const bool visible = !TestFixture::kTraits.sessions_expire;
  for (const char* hash : {"h1", "h2"}) {
    SCOPED_TRACE(hash);
    EXPECT_EQ(this->sessions().get_session(hash)->has_value(), visible);
    EXPECT_EQ(*this->sessions().mark_session_reauthenticated(hash, this->t_), visible);
    EXPECT_EQ(*this->sessions().touch_session(hash, this->t_, this->t_.plus_seconds(1)), visible);
  }
  EXPECT_EQ(this->sessions().list_user_sessions("o1", "u1")->size(), visible ? 2u : 0u);
  EXPECT_EQ(*this->sessions().take_session("h1", this->t_.plus_seconds(1)), visible);  // as touched

  // Deletions remove expired sessions in every back end: nothing comes back once the
  // caller no longer judges them expired (a later, live create under the hash aside).
  ASSERT_TRUE(this->sessions().delete_session("h2"));
  ASSERT_TRUE(this->sessions().delete_user_sessions("o1", "u1", std::nullopt));
  past.expires_at = this->t_.plus_nanos(1);
  ASSERT_TRUE(this->sessions().create_session(past));
  EXPECT_EQ(this->sessions().list_user_sessions("o1", "u1")->size(), 1u);
}

TYPED_TEST_P(SessionCases, NarrowUpdatesChangeOnlyTheirFields) {
  SessionRecord s = this->session("h1");
  s.reauthenticated_at = this->t_.plus_seconds(5);
  ASSERT_TRUE(this->sessions().create_session(s));

  SessionRecord tokens = this->session("h1", "elsewhere", "someone");
  tokens.refresh_token_enc.reset();
  tokens.id_token_enc.reset();
  tokens.checked_at = this->t_.plus_seconds(99);
  ASSERT_TRUE(*this->sessions().update_session_tokens(tokens));
  SessionRecord expected = s;
  expected.refresh_token_enc.reset();
  expected.id_token_enc.reset();
  EXPECT_EQ(*this->sessions().get_session("h1"), expected);

  ASSERT_TRUE(*this->sessions().mark_session_reauthenticated("h1", this->t_.plus_seconds(30)));
  expected.reauthenticated_at = this->t_.plus_seconds(30);
  EXPECT_EQ(*this->sessions().get_session("h1"), expected);
  EXPECT_FALSE(*this->sessions().update_session_tokens(this->session("missing")));
  EXPECT_FALSE(*this->sessions().mark_session_reauthenticated("missing", this->t_));
  EXPECT_EQ(*this->sessions().get_session("missing"), std::nullopt);
}

TYPED_TEST_P(SessionCases, TouchIsACompareAndSetOfCheckedAt) {
  ASSERT_TRUE(this->sessions().create_session(this->session("h1")));
  const Timestamp later = this->t_.plus_seconds(300);
  EXPECT_TRUE(*this->sessions().touch_session("h1", this->t_, later));
  // A second caller that read the same value loses, and the newer value stays.
  EXPECT_FALSE(*this->sessions().touch_session("h1", this->t_, this->t_.plus_seconds(301)));
  EXPECT_EQ((*this->sessions().get_session("h1"))->checked_at, later);
  // The comparison is to the nanosecond.
  EXPECT_FALSE(*this->sessions().touch_session("h1", later.plus_nanos(1), this->t_.plus_seconds(400)));
  EXPECT_FALSE(*this->sessions().touch_session("missing", this->t_, later));
}

TYPED_TEST_P(SessionCases, ASessionIsTakenOnce) {
  ASSERT_TRUE(this->sessions().create_session(this->session("h1")));
  EXPECT_FALSE(*this->sessions().take_session("h1", this->t_.plus_nanos(1)));  // stale read: not taken
  EXPECT_TRUE(this->sessions().get_session("h1")->has_value());
  EXPECT_TRUE(*this->sessions().take_session("h1", this->t_));
  EXPECT_FALSE(*this->sessions().take_session("h1", this->t_));
  EXPECT_EQ(*this->sessions().get_session("h1"), std::nullopt);
}

TYPED_TEST_P(SessionCases, PerPersonDeletionAndListing) {
  for (const SessionRecord& s : {this->session("h3"), this->session("h1"), this->session("h2"),
                                 this->session("h9", "o2", "u1"), this->session("h8", "o1", "u2")}) {
    ASSERT_TRUE(this->sessions().create_session(s));
  }
  auto hashes = [&](std::string_view org, std::string_view user) {
    auto listed = this->sessions().list_user_sessions(org, user);
    EXPECT_TRUE(listed);
    std::string out;
    for (const SessionRecord& s : listed.value_or(std::vector<SessionRecord>())) out += s.token_hash + " ";
    return out;
  };
  EXPECT_EQ(hashes("o1", "u1"), "h1 h2 h3 ");

  ASSERT_TRUE(this->sessions().delete_user_sessions("o1", "u1", std::string_view("h2")));
  EXPECT_EQ(hashes("o1", "u1"), "h2 ");
  ASSERT_TRUE(this->sessions().delete_user_sessions("o1", "u1", std::nullopt));
  EXPECT_EQ(hashes("o1", "u1"), "");
  // The same user id in another organisation, and another user, stay.
  EXPECT_EQ(hashes("o2", "u1"), "h9 ");
  EXPECT_EQ(hashes("o1", "u2"), "h8 ");
  EXPECT_TRUE(this->sessions().delete_session("never-there"));
}

REGISTER_TYPED_TEST_SUITE_P(SessionCases, ASecondCreateUnderOneHashReplacesTheFirst,
                            ExpiredSessionsReadAsTheBackEndDecides, NarrowUpdatesChangeOnlyTheirFields,
                            TouchIsACompareAndSetOfCheckedAt, ASessionIsTakenOnce, PerPersonDeletionAndListing);

}  // namespace rux::store::testing
