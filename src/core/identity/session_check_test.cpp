// The once-per-interval check of a session with its issuer, over a hosted test setup:
// in-memory stores, a manual clock, a scripted token endpoint.
#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "core/identity/principal.hpp"
#include "core/identity/testing/hosted_setup.hpp"

namespace rux {
namespace {

using testing::HostedSetup;

void expect_unauthenticated(const Result<Principal>& p) {
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().status, 401);
  EXPECT_EQ(p.error().code, "unauthenticated");
  EXPECT_EQ(p.error().message, "a valid session is required");
}

TEST(SessionCheck, OneCheckPerIntervalAndItsForm) {
  struct Case {
    std::int64_t age_seconds;
    int calls;
  };
  for (const Case c : {Case{0, 0}, Case{299, 0}, Case{300, 1}, Case{86'400, 1}}) {
    SCOPED_TRACE(c.age_seconds);
    HostedSetup setup;
    const std::string token = setup.add_session();
    const Timestamp issued = setup.clock->now();
    setup.clock->set(issued.plus_seconds(c.age_seconds));
    ASSERT_TRUE(authenticate_session(setup.state, token));
    EXPECT_EQ(setup.oidc->calls, c.calls);
    EXPECT_EQ(setup.stored(token)->checked_at, c.calls ? setup.clock->now() : issued);
  }
  HostedSetup setup;
  const std::string token = setup.add_session("the-refresh-token");
  setup.clock->set(setup.clock->now().plus_seconds(300));
  ASSERT_TRUE(authenticate_session(setup.state, token));
  using Form = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(setup.oidc->forms.at(0),
            (Form{{"grant_type", "refresh_token"}, {"refresh_token", "the-refresh-token"}, {"client_id", "rux-client"}}));
}

TEST(SessionCheck, AnIntervalTooLargeForASignedDifferenceChecksEveryRequest) {
  HostedSetup setup;
  setup.settings().session_check_interval = std::chrono::seconds(9'223'372'036'855);
  const std::string token = setup.add_session();
  ASSERT_TRUE(authenticate_session(setup.state, token));
  EXPECT_EQ(setup.oidc->calls, 1);
}

// Both requests read the session before either claims the check.
class ReadTogether final : public store::SessionStore {
 public:
  explicit ReadTogether(std::shared_ptr<store::SessionStore> real) : real_(std::move(real)) {}
  std::latch both_read{2};

  store::StoreResult<std::optional<SessionRecord>> get_session(std::string_view h) override {
    auto read = real_->get_session(h);
    both_read.arrive_and_wait();
    return read;
  }
  store::StoreResult<void> create_session(const SessionRecord& s) override { return real_->create_session(s); }
  store::StoreResult<bool> update_session_tokens(const SessionRecord& s) override {
    return real_->update_session_tokens(s);
  }
  store::StoreResult<bool> mark_session_reauthenticated(std::string_view h, Timestamp at) override {
    return real_->mark_session_reauthenticated(h, at);
  }
  store::StoreResult<bool> touch_session(std::string_view h, Timestamp a, Timestamp b) override {
    return real_->touch_session(h, a, b);
  }
  store::StoreResult<void> delete_session(std::string_view h) override { return real_->delete_session(h); }
  store::StoreResult<bool> take_session(std::string_view h, Timestamp a) override { return real_->take_session(h, a); }
  store::StoreResult<void> delete_user_sessions(std::string_view o, std::string_view u,
                                                std::optional<std::string_view> spare) override {
    return real_->delete_user_sessions(o, u, spare);
  }
  store::StoreResult<std::vector<SessionRecord>> list_user_sessions(std::string_view o, std::string_view u) override {
    return real_->list_user_sessions(o, u);
  }

 private:
  std::shared_ptr<store::SessionStore> real_;
};

TEST(SessionCheck, TwoRequestsArrivingTogetherMakeOneIssuerCall) {
  HostedSetup setup;
  const std::string token = setup.add_session();
  setup.clock->set(setup.clock->now().plus_seconds(301));
  setup.state.stores.sessions = std::make_shared<ReadTogether>(setup.state.stores.sessions);
  Result<Principal> first = std::unexpected(AppError::internal());
  Result<Principal> second = std::unexpected(AppError::internal());
  std::thread a([&] { first = authenticate_session(setup.state, token); });
  std::thread b([&] { second = authenticate_session(setup.state, token); });
  a.join();
  b.join();
  EXPECT_TRUE(first);
  EXPECT_TRUE(second);
  EXPECT_EQ(setup.oidc->calls, 1);
}

TEST(SessionCheck, ARefusedGrantEndsTheSession) {
  HostedSetup setup;
  const std::string token = setup.add_session();
  setup.oidc->answer = std::unexpected(TokenRequestError{TokenRequestError::Kind::Refused, "invalid_grant"});
  setup.clock->set(setup.clock->now().plus_seconds(300));
  expect_unauthenticated(authenticate_session(setup.state, token));
  EXPECT_EQ(setup.stored(token), std::nullopt);
  expect_unauthenticated(authenticate_session(setup.state, token));  // from the missing row
  EXPECT_EQ(setup.oidc->calls, 1);
}

TEST(SessionCheck, AnIssuerWithoutAVerdictIsAskedAgainThirtySecondsLater) {
  HostedSetup setup;
  const std::string token = setup.add_session();
  setup.oidc->answer = std::unexpected(TokenRequestError{TokenRequestError::Kind::Failed, "timed out"});
  const Timestamp checked = setup.clock->now().plus_seconds(300);
  setup.clock->set(checked);
  ASSERT_TRUE(authenticate_session(setup.state, token));
  EXPECT_EQ(setup.stored(token)->checked_at, checked.plus_seconds(-270));

  setup.clock->set(checked.plus_seconds(29));
  ASSERT_TRUE(authenticate_session(setup.state, token));
  EXPECT_EQ(setup.oidc->calls, 1);
  setup.clock->set(checked.plus_seconds(31));
  ASSERT_TRUE(authenticate_session(setup.state, token));
  EXPECT_EQ(setup.oidc->calls, 2);
}

TEST(SessionCheck, AnswerTokensReplaceOnlyWhatTheAnswerHolds) {
  HostedSetup setup;
  const std::string token = setup.add_session("refresh-1", "id-1");
  setup.oidc->answer = TokenSet{.access_token = "a", .refresh_token = "refresh-2", .id_token = std::nullopt};
  setup.clock->set(setup.clock->now().plus_seconds(300));
  auto principal = authenticate_session(setup.state, token);
  ASSERT_TRUE(principal);
  const SessionRecord stored = *setup.stored(token);
  EXPECT_EQ(open_session_token(setup.state, stored.token_hash, stored.refresh_token_enc), "refresh-2");
  EXPECT_EQ(open_session_token(setup.state, stored.token_hash, stored.id_token_enc), "id-1");
  EXPECT_EQ(principal->session->refresh_token_enc, stored.refresh_token_enc);  // the principal sees the new one
  // A sealed token opens only in its own session.
  EXPECT_EQ(open_session_token(setup.state, std::string(64, '0'), stored.refresh_token_enc), std::nullopt);
}

TEST(SessionCheck, ASessionWithoutARefreshTokenOnlyMovesItsCheckTime) {
  HostedSetup setup;
  const std::string token = setup.add_session(std::nullopt, std::nullopt);
  const Timestamp later = setup.clock->now().plus_seconds(3600);
  setup.clock->set(later);
  ASSERT_TRUE(authenticate_session(setup.state, token));
  EXPECT_EQ(setup.oidc->calls, 0);
  EXPECT_EQ(setup.stored(token)->checked_at, later);
}

TEST(SessionCheck, ASessionEndedDuringTheCheckIsRefused) {
  HostedSetup setup;
  const std::string token = setup.add_session();
  setup.oidc->answer = TokenSet{.access_token = "a", .refresh_token = "refresh-2", .id_token = "id-2"};
  setup.oidc->during = [&] { (void)setup.state.stores.sessions->delete_session(session_token_hash(token)); };
  setup.clock->set(setup.clock->now().plus_seconds(300));
  expect_unauthenticated(authenticate_session(setup.state, token));
}

TEST(SessionCheck, ASessionExpiringNowIsDeleted) {
  HostedSetup setup;
  const std::string token = setup.add_session();
  const SessionRecord record = *setup.stored(token);
  // Read just before the expiry, judged at it: the store still has it, the check ends it.
  struct LateClock final : Clock {
    Timestamp at;
    [[nodiscard]] Timestamp now() const override { return at; }
  };
  auto late = std::make_shared<LateClock>();
  late->at = record.expires_at;
  setup.state.clock = late;
  expect_unauthenticated(authenticate_session(setup.state, token));
  EXPECT_EQ(setup.state.stores.sessions->get_session(record.token_hash).value(), std::nullopt);
  EXPECT_EQ(setup.oidc->calls, 0);
}

}  // namespace
}  // namespace rux
