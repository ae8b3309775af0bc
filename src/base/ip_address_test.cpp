#include "base/ip_address.hpp"

#include <gtest/gtest.h>

namespace rux {
namespace {

TEST(IpAddress, ReadsAndWritesBothFamilies) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"203.0.113.5", "203.0.113.5"},
      {"2001:DB8:0:0:0:0:0:1", "2001:db8::1"},
      {"::1", "::1"},
      {"::ffff:198.51.100.9", "198.51.100.9"},  // a mapped IPv4 address is that address
      {"::FFFF:c633:6409", "198.51.100.9"},
  };
  for (const auto& [text, canonical] : cases) {
    const auto address = parse_ip_address(text);
    ASSERT_TRUE(address) << text;
    EXPECT_EQ(ip_address_text(*address), canonical);
  }
  for (std::string_view bad : {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "1.2.3.4:80", "[::1]", "::1%eth0", "host",
                               " 1.2.3.4", "2001:db8::1::2"}) {
    EXPECT_FALSE(parse_ip_address(bad)) << bad;
  }
}

TEST(IpAddress, NetworksMatchTheirFamilyByPrefix) {
  struct Case {
    std::string_view network;
    std::string_view address;
    bool contains;
  };
  const Case cases[] = {
      {"10.0.0.0/8", "10.255.1.2", true},     {"10.0.0.0/8", "11.0.0.1", false},
      {"192.168.1.0/25", "192.168.1.127", true}, {"192.168.1.0/25", "192.168.1.128", false},
      {"0.0.0.0/0", "8.8.8.8", true},         {"0.0.0.0/0", "::1", false},
      {"::/0", "2001:db8::1", true},          {"::/0", "1.2.3.4", false},
      {"2001:db8::/32", "2001:db8:ffff::1", true}, {"2001:db8::/32", "2001:db9::1", false},
      {"127.0.0.1", "127.0.0.1", true},       {"127.0.0.1", "127.0.0.2", false},
  };
  for (const Case& c : cases) {
    const auto network = parse_ip_network(c.network);
    ASSERT_TRUE(network) << c.network;
    EXPECT_EQ(network_contains(*network, *parse_ip_address(c.address)), c.contains) << c.network << " " << c.address;
  }
  // A mapped network is read as IPv4, so an IPv6 prefix length is too long for it.
  for (std::string_view bad : {"10.0.0.0/33", "10.0.0.0/", "10.0.0.0/x", "/8", "::/129", "::ffff:10.0.0.0/104"}) {
    EXPECT_FALSE(parse_ip_network(bad)) << bad;
  }
}

TEST(NetworkPrefix, TheSlash24OrSlash48OfAnAddress) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"192.0.2.77", "192.0.2.0/24"},
      {"2001:db8:1:2::5", "2001:db8:1::/48"},
      {"2001:0DB8:0000:2::5", "2001:db8:0::/48"},
      {"::ffff:10.1.2.3", "10.1.2.0/24"},
      {"example.com", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [address, prefix] : cases) EXPECT_EQ(network_prefix(address), prefix) << address;
}

}  // namespace
}  // namespace rux
