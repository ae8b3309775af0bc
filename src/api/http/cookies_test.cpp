#include "api/http/cookies.hpp"

#include <gtest/gtest.h>

#include "api/http/headers.hpp"

namespace rux::http {
namespace {

TEST(SetCookieHeader, WritesTheAttributesInTheirOrder) {
  struct Case {
    std::string name;
    std::string_view value;
    bool secure;
    std::int64_t max_age;
    std::string_view expected;
  };
  const Case cases[] = {
      {cookie_name(kOrganisationsCookie, false), "a1.b2", false, kOrganisationsCookieSeconds,
       "rux_org=a1.b2; HttpOnly; SameSite=Lax; Path=/; Max-Age=2592000"},
      {cookie_name(kOrganisationsCookie, true), "a1.b2", true, kOrganisationsCookieSeconds,
       "__Host-rux_org=a1.b2; HttpOnly; SameSite=Lax; Secure; Path=/; Max-Age=2592000"},
      {cookie_name(session_cookie_base("o1"), true), "", true, 0,
       "__Host-rux_session_o1=; HttpOnly; SameSite=Lax; Secure; Path=/; Max-Age=0"},
      {cookie_name(kLoginCookie, false), "sealed-Ab_9", false, kLoginCookieSeconds,
       "rux_login=sealed-Ab_9; HttpOnly; SameSite=Lax; Path=/; Max-Age=900"},
  };
  for (const Case& c : cases) {
    auto header = set_cookie_header(c.name, c.value, c.secure, c.max_age);
    ASSERT_TRUE(header) << c.expected;
    EXPECT_EQ(*header, c.expected);
  }
}

TEST(SetCookieHeader, RefusesTextThatWouldEndTheCookieOrTheHeader) {
  const std::pair<std::string_view, std::string_view> refused[] = {
      {"rux_org", "a1; Domain=evil.example"}, {"rux_org", "a1\r\nSet-Cookie: x=y"}, {"rux_org", "a1\nb"},
      {"rux_org", "a1\rb"},  {"rux_org", std::string_view("a\0b", 3)},            {"", "v"},
      {"a=b", "v"},          {"a;b", "v"},                                          {"a b", "v"},
      {"a\r\nb", "v"},
  };
  for (const auto& [name, value] : refused) {
    auto header = set_cookie_header(name, value, false, 60);
    ASSERT_FALSE(header) << name << " / " << value;
    EXPECT_EQ(header.error().status, 500);
  }
}

TEST(RequestCookies, ReadsPairsOfEveryCookieHeader) {
  Headers headers;
  headers.add("cookie", " a=1; b = two ;novalue; =empty; c=");
  headers.add("cookie", "bad=\x01");  // not visible ASCII: skipped whole
  headers.add("cookie", "a=3");
  const auto cookies = request_cookies(headers);
  const std::vector<std::pair<std::string_view, std::string_view>> expected = {
      {"a", "1"}, {"b", "two"}, {"c", ""}, {"a", "3"}};
  EXPECT_EQ(cookies, expected);
}

}  // namespace
}  // namespace rux::http
