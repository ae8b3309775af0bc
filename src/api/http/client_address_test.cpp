#include "api/http/client_address.hpp"

#include <gtest/gtest.h>

#include <boost/json/value.hpp>

#include "api/http/request.hpp"
#include "base/link_rate_counter.hpp"
#include "core/service_config.hpp"

namespace rux::http {
namespace {

TrustedProxies proxies(std::initializer_list<std::string_view> networks, std::uint32_t hops = UINT32_MAX) {
  TrustedProxies p;
  for (auto n : networks) p.networks.push_back(*parse_ip_network(n));
  p.hops = hops;
  return p;
}

std::string client_of(std::initializer_list<std::string_view> forwarded, std::optional<std::string> peer,
                      const TrustedProxies& trusted) {
  auto request = Request::make("GET", "/v1/share/t");
  for (auto value : forwarded) request->headers.add("x-forwarded-for", value);
  request->peer_address = std::move(peer);
  return client_ip(*request, trusted);
}

TEST(ClientIp, ForwardedAddressesCountOnlyFromTrustedProxies) {
  const TrustedProxies none;  // the desktop: no proxy configured
  const TrustedProxies one_proxy = proxies({"10.0.0.0/8"}, 1);
  const TrustedProxies chain = proxies({"10.0.0.0/8", "2001:db8::/32"});
  struct Case {
    const char* name;
    std::initializer_list<std::string_view> forwarded;
    std::optional<std::string> peer;
    const TrustedProxies& trusted;
    std::string_view client;
  };
  const Case cases[] = {
      {"a direct caller's header is ignored", {"198.51.100.9"}, "203.0.113.5", none, "203.0.113.5"},
      {"no header, no peer", {}, std::nullopt, none, "unknown"},
      {"the bridge: no peer", {"198.51.100.9"}, std::nullopt, none, "unknown"},
      {"one proxy passes the client on", {"198.51.100.9"}, "10.0.0.2", one_proxy, "198.51.100.9"},
      {"a forged item left of the real client", {"1.1.1.1, 198.51.100.9"}, "10.0.0.2", one_proxy,
       "198.51.100.9"},
      {"a caller outside the proxies forges the header", {"1.1.1.1"}, "198.51.100.9", one_proxy, "198.51.100.9"},
      {"one hop only: a second proxy is the client", {"1.1.1.1", "10.0.0.7"}, "10.0.0.2", one_proxy, "10.0.0.7"},
      {"a chain of proxies, all trusted", {"10.0.0.9, 10.0.0.8"}, "10.0.0.2", chain, "10.0.0.9"},
      {"the first untrusted from the right", {"1.1.1.1, 198.51.100.9, 10.0.0.8"}, "10.0.0.2", chain,
       "198.51.100.9"},
      {"an unreadable item ends the walk", {"198.51.100.9, junk, 10.0.0.8"}, "10.0.0.2", chain, "10.0.0.8"},
      {"an unreadable peer is the first entry", {"198.51.100.9"}, "not-an-ip", chain, "unknown"},
      {"bracketed IPv6 with a port", {"\"[2001:db8:cafe::17]:4711\""}, "10.0.0.2", one_proxy, "2001:db8:cafe::17"},
      {"IPv4 with a port", {"198.51.100.9:443"}, "10.0.0.2", one_proxy, "198.51.100.9"},
      {"a mapped peer is IPv4", {"198.51.100.9"}, "::ffff:10.0.0.2", one_proxy, "198.51.100.9"},
      {"empty items are skipped", {" , 198.51.100.9 ,"}, "10.0.0.2", one_proxy, "198.51.100.9"},
  };
  for (const Case& c : cases) EXPECT_EQ(client_of(c.forwarded, c.peer, c.trusted), c.client) << c.name;
}

TEST(LinkRateLimited, LimitsEachLinkAndEachAddress) {
  LinkRateCounter counter;
  constexpr std::int64_t kNow = 1'700'000'040;
  for (int i = 0; i < 60; ++i) ASSERT_TRUE(link_rate_limited(60, counter, "tok", "1.2.3.4", kNow)) << i;
  auto refused = link_rate_limited(60, counter, "tok", "1.2.3.4", kNow + 30);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().status, 429);
  EXPECT_EQ(refused.error().code, "rate_limited");
  EXPECT_EQ(refused.error().message, "too many requests for this link; retry after the time in Retry-After");
  EXPECT_EQ(refused.error().details->at("retry_after_seconds").to_number<int>(), 30);
  EXPECT_TRUE(link_rate_limited(60, counter, "tok", "1.2.3.4", kNow + 60));  // the next minute

  // One address: 240 requests a minute across links, the 241st refused on a fresh link.
  LinkRateCounter per_address;
  for (int i = 0; i < 240; ++i) {
    ASSERT_TRUE(link_rate_limited(60, per_address, "link" + std::to_string(i), "5.6.7.8", kNow)) << i;
  }
  EXPECT_FALSE(link_rate_limited(60, per_address, "fresh", "5.6.7.8", kNow));
  EXPECT_TRUE(link_rate_limited(60, per_address, "fresh", "9.9.9.9", kNow));
}

}  // namespace
}  // namespace rux::http
