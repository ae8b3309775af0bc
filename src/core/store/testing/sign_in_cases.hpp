// Cases of the small sign-in stores over every back end: the sliding window of login
// attempts and its limit, expiring login flows taken once, pending e-mails committed by
// writes, cursors and the health probe.
#pragma once

#include <chrono>

#include "core/store/cursor_store.hpp"
#include "core/store/login_attempt_store.hpp"
#include "core/store/login_flow_store.hpp"
#include "core/store/organisation_store.hpp"
#include "core/store/store_health.hpp"
#include "core/store/testing/store_cases.hpp"

namespace rux::store::testing {

template <class BackEnd>
class SignInCases : public StoreCasesTest<BackEnd> {
 protected:
  LoginAttemptStore& attempts() { return *this->stores().login_attempts; }
  LoginFlowStore& flows() { return *this->stores().login_flows; }
};

TYPED_TEST_SUITE_P(SignInCases);

TYPED_TEST_P(SignInCases, LoginAttemptsCountInsideTheWindow) {
  const Timestamp t = this->t_;
  // 60-second window: the first attempt leaves it at t+65; at t+70 the attempt of t+10
  // lies exactly on the cutoff and counts as outside.
  struct Step {
    const char* key;
    std::int64_t at_seconds;
    std::uint32_t count;
  };
  for (const Step step : {Step{"a", 0, 1}, Step{"a", 10, 2}, Step{"a", 65, 2}, Step{"a", 70, 2}, Step{"b", 0, 1}}) {
    auto count = this->attempts().record_login_attempt(step.key, 60, t.plus_seconds(step.at_seconds));
    ASSERT_TRUE(count);
    EXPECT_EQ(*count, step.count) << step.key << " at t+" << step.at_seconds;
  }
  ASSERT_TRUE(this->attempts().clear_login_attempts("a"));
  EXPECT_EQ(*this->attempts().record_login_attempt("a", 60, t.plus_seconds(71)), 1u);
  EXPECT_TRUE(this->attempts().clear_login_attempts("never-seen"));
}

TYPED_TEST_P(SignInCases, LoginAttemptsStopAtTheLimitWithoutChangingTheList) {
  const Timestamp t = this->t_;
  for (std::uint32_t i = 1; i <= kMaxLoginAttempts; ++i) {
    ASSERT_EQ(*this->attempts().record_login_attempt("k", 3600, t.plus_nanos(i)), i);
  }
  EXPECT_EQ(*this->attempts().record_login_attempt("k", 3600, t.plus_seconds(10)), kMaxLoginAttempts + 1);
  EXPECT_EQ(*this->attempts().record_login_attempt("k", 3600, t.plus_seconds(20)), kMaxLoginAttempts + 1);
  // An hour and 500 ns on, the first 500 attempts have left the window. Had a refused
  // attempt been kept, or one of the 1,000 been dropped, the count would differ.
  EXPECT_EQ(*this->attempts().record_login_attempt("k", 3600, t.plus_seconds(3600).plus_nanos(500)), 501u);
}

TYPED_TEST_P(SignInCases, LoginFlowsExpireAndAreTakenOnce) {
  LoginFlowStore& flows = this->flows();
  ASSERT_TRUE(flows.put_login_flow("h1", "first", std::chrono::minutes(10)));
  ASSERT_TRUE(flows.put_login_flow("h1", "second", std::chrono::minutes(10)));
  EXPECT_EQ(*flows.get_login_flow("h1"), "second");
  EXPECT_EQ(*flows.get_login_flow("h1"), "second");

  this->clock_->advance_nanos(600'000'000'000 - 1);
  EXPECT_EQ(*flows.get_login_flow("h1"), "second");
  this->clock_->advance_nanos(1);  // exactly at the expiry instant
  EXPECT_EQ(*flows.get_login_flow("h1"), std::nullopt);
  // Taking an expired flow answers none and still removes it: a later clock going back
  // would not revive it.
  EXPECT_EQ(*flows.take_login_flow("h1"), std::nullopt);
  this->clock_->set(this->t_);
  EXPECT_EQ(*flows.get_login_flow("h1"), std::nullopt);

  ASSERT_TRUE(flows.put_login_flow("h2", "sealed", std::chrono::seconds(60)));
  EXPECT_EQ(*flows.take_login_flow("h2"), "sealed");
  EXPECT_EQ(*flows.take_login_flow("h2"), std::nullopt);

  ASSERT_TRUE(flows.put_login_flow("h3", "sealed", std::chrono::seconds(60)));
  ASSERT_TRUE(flows.delete_login_flow("h3"));
  EXPECT_EQ(*flows.get_login_flow("h3"), std::nullopt);

  // The longest time to live keeps the flow for as long as anyone can wait.
  ASSERT_TRUE(flows.put_login_flow("forever", "sealed", std::chrono::nanoseconds::max()));
  this->clock_->set(Timestamp{9'000'000'000, 0});  // 2255
  EXPECT_EQ(*flows.get_login_flow("forever"), "sealed");
}

TYPED_TEST_P(SignInCases, AWriteCommitsItsPendingEmailsTheLaterOneWinning) {
  // Two events of one write carry e-mails of one id: the second text stays.
  std::vector<OutboxEvent> events = {this->event("ev-1"), this->event("ev-2")};
  events[1].email->id = events[0].email->id;
  ASSERT_TRUE(this->stores().organisations->create_organisation(this->organisation("o1", "acme"), events));
  PendingEmailStore& emails = *this->stores().pending_emails;
  EXPECT_EQ(*emails.get_pending_email("mail-ev-1"), "sealed-ev-2");
  ASSERT_TRUE(emails.delete_pending_email("mail-ev-1"));
  EXPECT_EQ(*emails.get_pending_email("mail-ev-1"), std::nullopt);
  EXPECT_TRUE(emails.delete_pending_email("mail-ev-1"));
}

TYPED_TEST_P(SignInCases, CursorsAndHealth) {
  CursorStore& cursors = *this->stores().cursors;
  EXPECT_EQ(*cursors.get_cursor("relay"), std::nullopt);
  ASSERT_TRUE(cursors.set_cursor("relay", "a"));
  ASSERT_TRUE(cursors.set_cursor("relay", "b"));
  EXPECT_EQ(*cursors.get_cursor("relay"), "b");
  EXPECT_EQ(*cursors.get_cursor("other"), std::nullopt);
  EXPECT_TRUE(this->stores().health->ping());
}

REGISTER_TYPED_TEST_SUITE_P(SignInCases, LoginAttemptsCountInsideTheWindow,
                            LoginAttemptsStopAtTheLimitWithoutChangingTheList, LoginFlowsExpireAndAreTakenOnce,
                            AWriteCommitsItsPendingEmailsTheLaterOneWinning, CursorsAndHealth);

}  // namespace rux::store::testing
