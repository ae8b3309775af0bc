// The step-up gate over scripted principals and a scripted identity back end.
#include "core/identity/step_up.hpp"

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include "core/identity/principal.hpp"
#include "core/identity/testing/hosted_setup.hpp"

namespace rux {
namespace {

using testing::HostedSetup;

Principal person(const HostedSetup& setup) {
  Principal p;
  p.user = new_user_record(NewUser{.id = "u1", .organisation_id = "o1", .email = "ana@example.com",
                                   .display_name = "Ana", .role = UserRole::Owner,
                                   .identity = UserIdentity{"https://issuer.example", "sub-1"}},
                           setup.clock->now());
  p.organisation.id = "o1";
  SessionRecord s;
  s.created_at = setup.clock->now();
  p.session = s;
  return p;
}

std::string details(const AppError& e) { return e.details ? boost::json::serialize(*e.details) : ""; }

TEST(StepUp, FreshnessIsMeasuredFromTheLastConfirmation) {
  HostedSetup setup;
  const Timestamp now = setup.clock->now();
  struct Case {
    const char* name;
    std::int64_t created_ago;
    std::optional<std::int64_t> confirmed_ago;
    bool fresh;
  };
  const Case cases[] = {
      {"created 599 s ago", 599, std::nullopt, true},
      {"created 600 s ago", 600, std::nullopt, false},
      {"confirmed 599 s ago", 86'400, 599, true},
      {"confirmed 600 s ago", 86'400, 600, false},
      {"created a minute ago from a sign-in 15 minutes back", 60, 900, false},
      {"confirmed in the future", 86'400, -60, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Principal p = person(setup);
    p.session->created_at = now.plus_seconds(-c.created_ago);
    if (c.confirmed_ago) p.session->reauthenticated_at = now.plus_seconds(-*c.confirmed_ago);
    EXPECT_EQ(step_up_is_fresh(AuthMode::Zitadel, p, now), c.fresh);
    EXPECT_EQ(step_up_is_fresh(AuthMode::External, p, now), c.fresh);
    EXPECT_TRUE(step_up_is_fresh(AuthMode::Local, p, now));
  }
}

TEST(StepUp, TheDesktopPassesSessionsOnly) {
  HostedSetup setup;
  setup.settings().auth_mode = AuthMode::Local;
  Principal p = person(setup);
  p.session->created_at = setup.clock->now().plus_seconds(-86'400);
  EXPECT_TRUE(require_step_up(setup.state, p));
  p.session.reset();  // an app token or a key
  auto refused = require_step_up(setup.state, p);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().status, 403);
  EXPECT_EQ(refused.error().code, "step_up_required");
  EXPECT_EQ(details(refused.error()), R"({"methods":[]})");
}

TEST(StepUp, RefusalsNameTheWaysToConfirm) {
  const Capabilities all{.session_login = true, .passkeys = true, .totp = true};
  const MfaStatus password_and_app{.passkeys = {}, .has_password = true, .has_totp = true};
  const MfaStatus password_only{.passkeys = {}, .has_password = true, .has_totp = false};
  const MfaStatus everything{.passkeys = {PasskeyInfo{"pk", "Laptop"}}, .has_password = true, .has_totp = true};
  struct Case {
    const char* name;
    AuthMode mode;
    Capabilities caps;
    IdentityResult<MfaStatus> mfa;
    bool sso_enforced;
    bool linked;
    bool with_session;
    const char* code;
    const char* details;
  };
  const IdentityError down{IdentityError::Kind::Unavailable, "down"};
  const Case cases[] = {
      {"password and app", AuthMode::Zitadel, all, password_and_app, false, true, true, "step_up_required",
       R"({"methods":["password","totp"]})"},
      {"every factor", AuthMode::Zitadel, all, everything, false, true, true, "step_up_required",
       R"({"methods":["password","passkey","totp"]})"},
      {"SSO enforced, nothing else", AuthMode::Zitadel, all, password_only, true, true, true, "no_step_up_method",
       R"({"setup":["passkey","totp"]})"},
      {"SSO enforced, no factor supported", AuthMode::Zitadel, Capabilities{.session_login = true}, password_only,
       true, true, true, "step_up_required", R"({"methods":[]})"},
      {"listing fails: policy and capabilities decide", AuthMode::Zitadel, all, std::unexpected(down), false, true,
       true, "step_up_required", R"({"methods":["password","passkey","totp"]})"},
      {"no session login", AuthMode::Zitadel, Capabilities{.passkeys = true, .totp = true}, everything, false, true,
       true, "step_up_required", R"({"methods":[]})"},
      {"not linked", AuthMode::Zitadel, all, everything, false, false, true, "step_up_required",
       R"({"methods":[]})"},
      {"no session", AuthMode::Zitadel, all, everything, false, true, false, "step_up_required",
       R"({"methods":[]})"},
      {"outside issuer", AuthMode::External, Capabilities{}, everything, false, true, true, "step_up_required",
       R"({"methods":["issuer"]})"},
      {"outside issuer, no session", AuthMode::External, Capabilities{}, everything, false, true, false,
       "step_up_required", R"({"methods":[]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostedSetup setup;
    setup.settings().auth_mode = c.mode;
    setup.identity->caps = c.caps;
    setup.identity->mfa = c.mfa;
    Principal p = person(setup);
    p.session->created_at = setup.clock->now().plus_seconds(-600);
    p.organisation.login_config.sso_enforced = c.sso_enforced;
    if (!c.linked) p.user.identity.reset();
    if (!c.with_session) p.session.reset();
    auto refused = require_step_up(setup.state, p);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().status, 403);
    EXPECT_EQ(refused.error().code, c.code);
    EXPECT_EQ(refused.error().message, std::string(c.code) == "step_up_required"
                                           ? "confirm it's you to continue"
                                           : "there is no way to confirm it's you yet; add a passkey or an "
                                             "authenticator app");
    EXPECT_EQ(details(refused.error()), c.details);
    EXPECT_EQ(refused.error().field, std::nullopt);
  }
}

TEST(StepUp, TheFreshPathAsksNothing) {
  HostedSetup setup;
  setup.identity->caps = Capabilities{.session_login = true, .passkeys = true, .totp = true};
  Principal p = person(setup);
  p.session->created_at = setup.clock->now().plus_seconds(-599);
  EXPECT_TRUE(require_step_up(setup.state, p));
  EXPECT_EQ(setup.identity->mfa_calls, 0);
}

}  // namespace
}  // namespace rux
