#include "base/ip_address.hpp"

#include <arpa/inet.h>

#include <charconv>

namespace rux {

std::optional<IpAddress> parse_ip_address(std::string_view text) {
  // inet_pton wants a terminated string; no address is longer than this.
  char buffer[INET6_ADDRSTRLEN + 1];
  if (text.empty() || text.size() >= sizeof buffer) return std::nullopt;
  text.copy(buffer, text.size());
  buffer[text.size()] = '\0';
  IpAddress address;
  if (text.find(':') == std::string_view::npos) {
    if (inet_pton(AF_INET, buffer, address.bytes.data()) != 1) return std::nullopt;
    return address;
  }
  if (inet_pton(AF_INET6, buffer, address.bytes.data()) != 1) return std::nullopt;
  constexpr std::array<std::uint8_t, 12> kMapped = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (std::equal(kMapped.begin(), kMapped.end(), address.bytes.begin())) {
    IpAddress v4;
    std::copy(address.bytes.begin() + 12, address.bytes.end(), v4.bytes.begin());
    return v4;
  }
  address.v6 = true;
  return address;
}

std::string ip_address_text(const IpAddress& address) {
  char buffer[INET6_ADDRSTRLEN];
  if (inet_ntop(address.v6 ? AF_INET6 : AF_INET, address.bytes.data(), buffer, sizeof buffer) == nullptr) return {};
  return buffer;
}

std::optional<IpNetwork> parse_ip_network(std::string_view text) {
  const auto slash = text.find('/');
  const auto address = parse_ip_address(text.substr(0, slash));
  if (!address) return std::nullopt;
  const unsigned max = address->v6 ? 128 : 32;
  unsigned prefix = max;
  if (slash != std::string_view::npos) {
    const std::string_view digits = text.substr(slash + 1);
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), prefix);
    if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty() || prefix > max)
      return std::nullopt;
  }
  return IpNetwork{*address, static_cast<std::uint8_t>(prefix)};
}

bool network_contains(const IpNetwork& network, const IpAddress& address) {
  if (network.address.v6 != address.v6) return false;
  const unsigned whole = network.prefix_length / 8;
  const unsigned rest = network.prefix_length % 8;
  for (unsigned i = 0; i < whole; ++i)
    if (network.address.bytes[i] != address.bytes[i]) return false;
  if (rest == 0) return true;
  const auto mask = static_cast<std::uint8_t>(0xff << (8 - rest));
  return (network.address.bytes[whole] & mask) == (address.bytes[whole] & mask);
}

std::optional<std::string> network_prefix(std::string_view address) {
  const auto parsed = parse_ip_address(address);
  if (!parsed) return std::nullopt;
  const auto& b = parsed->bytes;
  if (!parsed->v6) {
    return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + ".0/24";
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (int group = 0; group < 3; ++group) {
    const unsigned value = (unsigned{b[group * 2]} << 8) | b[group * 2 + 1];
    std::string digits;
    for (unsigned v = value; v != 0; v >>= 4) digits.insert(digits.begin(), kHex[v & 15]);
    out += digits.empty() ? "0" : digits;
    out += ':';
  }
  return out + ":/48";
}

}  // namespace rux
