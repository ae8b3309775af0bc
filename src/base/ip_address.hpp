// IP addresses and networks as the frame reads them: the addresses of x-forwarded-for
// and of the connection's peer, and the networks of trusted proxies.
//
// An IPv6 address that maps an IPv4 address (::ffff:a.b.c.d) is read as that IPv4
// address, so a proxy or client is the same whichever family its socket used.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rux {

struct IpAddress {
  bool v6 = false;
  std::array<std::uint8_t, 16> bytes{};  // an IPv4 address uses the first four

  friend bool operator==(const IpAddress&, const IpAddress&) = default;
};

// A plain IPv4 (dotted) or IPv6 address, nothing around it.
[[nodiscard]] std::optional<IpAddress> parse_ip_address(std::string_view text);
// Dotted IPv4, or IPv6 in its canonical short form (RFC 5952).
[[nodiscard]] std::string ip_address_text(const IpAddress& address);

struct IpNetwork {
  IpAddress address;
  std::uint8_t prefix_length = 0;  // up to 32 for IPv4, 128 for IPv6
};

// "address/prefix"; an address alone is a network of that one address.
[[nodiscard]] std::optional<IpNetwork> parse_ip_network(std::string_view text);
// True for an address of the network's family whose first prefix-length bits are the
// network's; a prefix length of 0 matches every address of that family.
[[nodiscard]] bool network_contains(const IpNetwork& network, const IpAddress& address);

// The network an address belongs to, as text: "a.b.c.0/24" for IPv4, the first three
// groups in lower-case hexadecimal and "::/48" for IPv6; none for a text that is no
// address.
[[nodiscard]] std::optional<std::string> network_prefix(std::string_view address);

}  // namespace rux
