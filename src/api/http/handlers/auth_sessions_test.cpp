// The device-session routes on the router (they are unreachable through the bridge and
// rux serve): the listing's tidy-up of session cookies and the organisation list, and
// activation. The hosted test setup's "one" (o1) is joined by "two" (o2); each has a
// person with a session.
#include <gtest/gtest.h>

#include "api/http/testing/route_call.hpp"
#include "core/identity/testing/hosted_setup.hpp"

namespace rux::http {
namespace {

using http::testing::Called;

class DeviceSessions : public ::testing::Test {
 protected:
  DeviceSessions() {
    a_ = hosted_.add_session();
    OrganisationRecord o;
    o.id = "o2";
    o.slug = "two";
    o.name = "Two";
    UserRecord u = new_user_record(NewUser{.id = "u9", .organisation_id = "o2", .email = "cy@example.com",
                                           .display_name = "Cy", .role = UserRole::Owner,
                                           .identity = UserIdentity{"https://issuer.example", "sub-9"}},
                                   hosted_.clock->now());
    EXPECT_TRUE(hosted_.state.stores.organisations->create_organisation_with_owner(o, u, {}));
    b_ = session_of("u9", "o2", std::nullopt);
  }

  // A session of that person; expired `seconds` ago when given.
  std::string session_of(std::string user, std::string organisation, std::optional<std::int64_t> expired_seconds) {
    MintedSession minted = mint_local_owner_session(hosted_.random, hosted_.clock->now(), user, organisation);
    if (expired_seconds) minted.record.expires_at = hosted_.clock->now().plus_seconds(-*expired_seconds);
    EXPECT_TRUE(hosted_.state.stores.sessions->create_session(minted.record));
    return minted.token;
  }

  Called call(std::string_view method, std::string_view target, std::string cookie) {
    std::vector<std::pair<std::string, std::string>> headers;
    if (!cookie.empty()) headers.emplace_back("cookie", std::move(cookie));
    headers.emplace_back("origin", hosted_.state.config->app_origin);
    return http::testing::call_route(http::testing::borrowed(hosted_.state), method, target, std::nullopt,
                                     std::move(headers));
  }

  // "o2*,o1": the listed organisations in order, the active one starred.
  static std::string listed(const Called& c) {
    std::string out;
    const boost::json::value body = c.json();
    for (const auto& item : body.at("items").as_array()) {
      if (!out.empty()) out += ',';
      out += std::string(item.at("organisation_id").as_string());
      if (item.at("active").as_bool()) out += '*';
    }
    return out;
  }

  static std::string clear(std::string_view name) {
    return std::string(name) + "=; HttpOnly; SameSite=Lax; Path=/; Max-Age=0";
  }
  static std::string list_cookie(std::string_view ids) {
    return "rux_org=" + std::string(ids) + "; HttpOnly; SameSite=Lax; Path=/; Max-Age=2592000";
  }

  rux::testing::HostedSetup hosted_;
  std::string a_;
  std::string b_;
};

TEST_F(DeviceSessions, WithoutCookiesTheListIsEmptyAndNotCached) {
  const Called c = call("GET", "/v1/auth/sessions", "");
  ASSERT_EQ(c.status, 200) << c.body;
  EXPECT_EQ(c.body, R"({"items":[]})");
  EXPECT_EQ(c.all("cache-control"), (std::vector<std::string>{"no-store"}));
  EXPECT_TRUE(c.all("set-cookie").empty());
}

TEST_F(DeviceSessions, TheListingTidiesTheCookies) {
  const std::string expired = session_of("u1", "o1", 5);
  struct Case {
    std::string name;
    std::string cookie;
    std::string listed;
    std::vector<std::string> set;
  };
  const std::vector<Case> cases = {
      {"listed order kept", "rux_session_o1=" + a_ + "; rux_session_o2=" + b_ + "; rux_org=o2.o1", "o2*,o1", {}},
      {"no list: cookie order, list written", "rux_session_o1=" + a_ + "; rux_session_o2=" + b_, "o1*,o2",
       {list_cookie("o1.o2")}},
      {"an expired session goes", "rux_session_o3=" + expired + "; rux_session_o1=" + a_ + "; rux_org=o3.o1", "o1*",
       {clear("rux_session_o3"), list_cookie("o1")}},
      {"another organisation's session", "rux_session_o1=" + b_ + "; rux_org=o1", "",
       {clear("rux_session_o1"), clear("rux_org")}},
      {"an unknown token", "rux_session_o2=nope; rux_session_o1=" + a_ + "; rux_org=o1", "o1*",
       {clear("rux_session_o2")}},
      {"the older cookie is cleared, not moved, when its organisation has a cookie",
       "rux_session=" + a_ + "; rux_session_o1=nope; rux_org=o1", "",
       {clear("rux_session_o1"), clear("rux_session"), clear("rux_org")}},
  };
  for (const Case& c : cases) {
    const Called answer = call("GET", "/v1/auth/sessions", c.cookie);
    ASSERT_EQ(answer.status, 200) << c.name << " " << answer.body;
    EXPECT_EQ(listed(answer), c.listed) << c.name;
    EXPECT_EQ(answer.all("set-cookie"), c.set) << c.name;
  }
}

TEST_F(DeviceSessions, TheOlderCookieMovesToItsOrganisationsCookie) {
  const Timestamp expires = hosted_.stored(a_)->expires_at;
  hosted_.clock->advance_nanos(10'500'000'000);
  const Called c = call("GET", "/v1/auth/sessions", "rux_session=" + a_);
  ASSERT_EQ(c.status, 200);
  EXPECT_EQ(listed(c), "o1*");
  const std::int64_t remaining = expires.seconds - hosted_.clock->now().seconds - 1;  // 10.5 s gone: truncated
  EXPECT_EQ(c.all("set-cookie"),
            (std::vector<std::string>{"rux_session_o1=" + a_ + "; HttpOnly; SameSite=Lax; Path=/; Max-Age=" +
                                          std::to_string(remaining),
                                      clear("rux_session"), list_cookie("o1")}));
  const boost::json::value body = c.json();
  EXPECT_EQ(body.at("items").at(0).at("display_name"), "Ana");
  EXPECT_EQ(body.at("items").at(0).at("organisation_slug"), "one");
  EXPECT_FALSE(body.at("items").at(0).as_object().contains("organisation_logo_url"));
}

TEST_F(DeviceSessions, ActivatingPutsAnOrganisationFirst) {
  Called c = call("POST", "/v1/auth/sessions/o1/activate",
                  "rux_session_o1=" + a_ + "; rux_session_o2=" + b_ + "; rux_org=o2.o1.o3");
  ASSERT_EQ(c.status, 200) << c.body;
  EXPECT_EQ(c.json().at("organisation_id"), "o1");
  EXPECT_EQ(c.json().at("active"), true);
  EXPECT_EQ(c.all("cache-control"), (std::vector<std::string>{"no-store"}));
  EXPECT_EQ(c.all("set-cookie"), (std::vector<std::string>{list_cookie("o1.o2")}));

  c = call("POST", "/v1/auth/sessions/o1/activate", "rux_session=" + a_);
  EXPECT_EQ(c.status, 404);
  EXPECT_EQ(c.json().at("error").at("message"), "session not found");
  EXPECT_TRUE(c.all("set-cookie").empty());

  const std::string expired = session_of("u1", "o1", 1);
  c = call("POST", "/v1/auth/sessions/o1/activate", "rux_session_o1=" + expired + "; rux_org=o1");
  EXPECT_EQ(c.status, 401);
  EXPECT_EQ(c.json().at("error").at("code"), "unauthenticated");
  EXPECT_EQ(c.all("set-cookie"), (std::vector<std::string>{clear("rux_session_o1")}));
  EXPECT_EQ(c.all("cache-control"), (std::vector<std::string>{"no-store"}));
  // A cookie of one organisation holding another's session.
  c = call("POST", "/v1/auth/sessions/o1/activate", "rux_session_o1=" + b_);
  EXPECT_EQ(c.status, 401);
}

}  // namespace
}  // namespace rux::http
