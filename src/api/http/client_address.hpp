// The calling client's address and the share-link rate limit that counts by it.
//
// The address list of a request is every item of every `x-forwarded-for` header, in
// order, followed by the connection's peer address; an item that is no address keeps its
// place as an unreadable entry, and so does a missing peer. `client_ip` walks the list
// from its end: each entry that is a trusted proxy (service_config.hpp: in the trusted
// networks, at most `hops` of them) is passed, and the first entry that is not one is
// the client. So a forwarded address counts only when a configured proxy passed it on;
// a caller that writes the header itself, straight to the service, is judged by its
// own peer address.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"
#include "base/ip_address.hpp"

namespace rux {
class LinkRateCounter;
struct TrustedProxies;
}  // namespace rux

namespace rux::http {

struct Request;

// The list described above; none stands for an unreadable entry.
[[nodiscard]] std::vector<std::optional<IpAddress>> request_address_list(const Request& request);

// One `x-forwarded-for` item, double quotes stripped: an address, an IPv4 address with a
// port, or an IPv6 address in brackets with or without a port.
[[nodiscard]] std::optional<IpAddress> read_forwarded_item(std::string_view item);

// The client's address as text, or "unknown" when none can be chosen.
[[nodiscard]] std::string client_ip(const Request& request, const TrustedProxies& proxies);

// The share-link limits: `limit` requests a minute per link token, four times that (at
// most the largest 32-bit number) per client address, both counted in `counter` under
// digests. Over either: 429 `rate_limited` with `retry_after_seconds` in its details.
[[nodiscard]] Result<void> link_rate_limited(std::uint32_t limit, LinkRateCounter& counter, std::string_view token,
                                             std::string_view client_address, std::int64_t now_seconds);

}  // namespace rux::http
