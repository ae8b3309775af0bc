// Reading the session cookies of a request, choosing one, and the cookies a completed
// sign-in writes (over a hosted setup's in-memory sessions).
#include "api/http/session_cookies.hpp"

#include <gtest/gtest.h>

#include "api/http/headers.hpp"
#include "core/identity/testing/hosted_setup.hpp"

namespace rux::http {
namespace {

Headers with(std::vector<std::pair<std::string, std::string>> values) {
  Headers h;
  for (const auto& [n, v] : values) h.add(n, v);
  return h;
}

std::string selected(const Headers& h, bool secure = false) {
  const auto s = select_session_cookie(h, secure);
  if (!s) return "none";
  return std::string(s->token) + "@" + (s->organisation_id ? std::string(*s->organisation_id) : "legacy");
}

TEST(SessionCookies, ChoosingTheSessionOfARequest) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> headers;
    const char* expected;
  };
  const Case cases[] = {
      {"list B then A", {{"cookie", "rux_session_A=ta; rux_session_B=tb; rux_org=B.A"}}, "tb@B"},
      {"header names A", {{"cookie", "rux_session_A=ta; rux_session_B=tb; rux_org=B.A"}, {"rux-organisation", " A "}}, "ta@A"},
      {"header names D without a cookie", {{"cookie", "rux_session_A=ta; rux_session_B=tb; rux_org=B.A"}, {"rux-organisation", "D"}}, "tb@B"},
      {"A and B, no list", {{"cookie", "rux_session_A=ta; rux_session_B=tb"}}, "none"},
      {"only A", {{"cookie", "rux_session_A=ta"}}, "ta@A"},
      {"the older cookie wins over a lone A", {{"cookie", "rux_session_A=ta; rux_session=old"}}, "old@legacy"},
      {"only the list's first id is tried", {{"cookie", "rux_session_A=ta; rux_session_B=tb; rux_org=D.A"}}, "none"},
      {"the first cookie of an organisation", {{"cookie", "rux_session_A=first"}, {"cookie", "rux_session_A=second"}}, "first@A"},
      {"stray dots in the list", {{"cookie", "rux_session_A=ta; rux_session_B=tb; rux_org=..A..B."}}, "ta@A"},
      {"an empty organisation id is no cookie", {{"cookie", "rux_session_=t"}}, "none"},
      {"a secure-only name without the flag", {{"cookie", "__Host-rux_session_A=ta"}}, "none"},
      {"a header value with a byte above 0x7E is skipped", {{"cookie", "rux_session_A=t\xc3\xa4"}}, "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(selected(with(c.headers)), c.expected);
  }
  EXPECT_EQ(selected(with({{"cookie", "rux_session_A=ta"}}), true), "none");
  EXPECT_EQ(selected(with({{"cookie", "__Host-rux_session_A=ta"}}), true), "ta@A");
}

TEST(SessionCookies, TheLoginFlowToken) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {{{"cookie", "rux_login=flow-1"}, {"rux-login-flow", "flow-2"}}, "flow-1"},
      {{{"cookie", "rux_login="}, {"rux-login-flow", "flow-2"}}, ""},  // a present cookie wins, even empty
      {{{"rux-login-flow", "  flow-2 "}}, "flow-2"},
      {{{"rux-login-flow", "   "}}, std::nullopt},
      {{{"rux-login-flow", "fl\x01ow"}}, std::nullopt},
  };
  for (const Case& c : cases) {
    const Headers h = with(c.headers);  // the token is a view into the headers
    const auto token = login_flow_cookie(h, false);
    EXPECT_EQ(token ? std::optional<std::string>(*token) : std::nullopt, c.expected);
  }
}

TEST(SessionCookies, TheWritersForm) {
  EXPECT_EQ(*session_cookie_set(true, "o1", "tok", 600),
            "__Host-rux_session_o1=tok; HttpOnly; SameSite=Lax; Secure; Path=/; Max-Age=600");
  EXPECT_EQ(*session_cookie_clear(false, std::nullopt), "rux_session=; HttpOnly; SameSite=Lax; Path=/; Max-Age=0");
  const std::string_view none[] = {"bad;id"};
  EXPECT_EQ(organisation_cookie(false, none), "rux_org=; HttpOnly; SameSite=Lax; Path=/; Max-Age=0");
  EXPECT_FALSE(session_cookie_set(false, "o1;Path=/x", "tok", 60));

  const Headers h = with({{"cookie", "rux_session_A=ta; rux_session_C=tc"}});
  const std::string_view wanted[] = {"C", "B", "A"};
  EXPECT_EQ(organisation_cookie_for(session_cookies(h, false), false, wanted),
            "rux_org=C.A; HttpOnly; SameSite=Lax; Path=/; Max-Age=2592000");
}

TEST(SessionCookies, ASignInKeepsAtMostTenOrganisationsOnADevice) {
  testing::HostedSetup setup;
  // Ten organisations signed in already, k0 most recent; K's own old session too.
  std::string cookie, list;
  std::vector<std::string> tokens;
  for (int i = 0; i < 10; ++i) {
    MintedSession m = mint_local_owner_session(setup.random, setup.clock->now(), "u1", "k" + std::to_string(i));
    ASSERT_TRUE(setup.state.stores.sessions->create_session(m.record));
    tokens.push_back(m.token);
    cookie += "rux_session_k" + std::to_string(i) + "=" + m.token + "; ";
    list += (i ? "." : "") + std::string("k") + std::to_string(i);
  }
  MintedSession old = mint_local_owner_session(setup.random, setup.clock->now(), "u1", "K");
  ASSERT_TRUE(setup.state.stores.sessions->create_session(old.record));
  cookie += "rux_session_K=" + old.token + "; rux_org=" + list;

  auto written = issue_session_cookies(setup.state, with({{"cookie", cookie}}), "K", "new-token", 720);
  ASSERT_TRUE(written);
  const std::vector<std::string> expected = {
      "rux_session_k9=; HttpOnly; SameSite=Lax; Path=/; Max-Age=0",
      "rux_session_K=new-token; HttpOnly; SameSite=Lax; Path=/; Max-Age=43200",
      "rux_org=K.k0.k1.k2.k3.k4.k5.k6.k7.k8; HttpOnly; SameSite=Lax; Path=/; Max-Age=2592000",
  };
  EXPECT_EQ(*written, expected);
  EXPECT_EQ(setup.stored(old.token), std::nullopt);     // the replaced session ended
  EXPECT_EQ(setup.stored(tokens[9]), std::nullopt);     // the tenth other one ended
  EXPECT_NE(setup.stored(tokens[8]), std::nullopt);     // the ninth stays

  Headers answer;
  set_cookies(answer, *written);
  EXPECT_EQ(answer.all("set-cookie").size(), 3u);
}

TEST(SessionCookies, ACookieWhoseOrganisationIdIsNotCookieSafeIsNeverEchoed) {
  testing::HostedSetup setup;
  // A browser (or a page on a sibling host) can send any name; these ones would put
  // attributes of the sender's choosing into our Set-Cookie header.
  const Headers h = with({{"cookie", "rux_session_a,b=t1; rux_session_x\"y=t2; rux_session_ok=t3; rux_org=a,b.x\"y.ok"}});
  auto written = issue_session_cookies(setup.state, h, "K", "new-token", 1);
  ASSERT_TRUE(written);
  const std::vector<std::string> expected = {
      "rux_session_K=new-token; HttpOnly; SameSite=Lax; Path=/; Max-Age=60",
      "rux_org=K.ok; HttpOnly; SameSite=Lax; Path=/; Max-Age=2592000",
  };
  EXPECT_EQ(*written, expected);
  for (const char* id : {"local", "0190f2a4-7b1c-7d3e-9f00-123456789abc", "A_b-9"}) EXPECT_TRUE(is_cookie_safe_id(id)) << id;
  for (const char* id : {"", "a b", "a;b", "a=b", "a,b", "ä", "a\tb", "a.b"}) EXPECT_FALSE(is_cookie_safe_id(id)) << id;
}

}  // namespace
}  // namespace rux::http
