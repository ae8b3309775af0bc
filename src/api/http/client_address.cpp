#include "api/http/client_address.hpp"

#include <boost/json/value.hpp>

#include "api/http/request.hpp"
#include "base/crypto.hpp"
#include "base/link_rate_counter.hpp"
#include "core/service_config.hpp"

namespace rux::http {
namespace {

std::string_view trim_white(std::string_view text) {
  constexpr std::string_view kWhite = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(kWhite);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kWhite) - first + 1);
}

bool all_digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Bytes that are not UTF-8 would be replaced before reading; no address holds such a
// byte, so an item containing one is unreadable either way.
std::string_view strip_quotes(std::string_view item) {
  while (!item.empty() && item.front() == '"') item.remove_prefix(1);
  while (!item.empty() && item.back() == '"') item.remove_suffix(1);
  return item;
}

}  // namespace

std::optional<IpAddress> read_forwarded_item(std::string_view item) {
  item = strip_quotes(item);
  if (auto address = parse_ip_address(item)) return address;
  if (item.starts_with('[')) {
    const auto close = item.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view rest = item.substr(close + 1);
    if (!rest.empty() && !(rest.front() == ':' && all_digits(rest.substr(1)))) return std::nullopt;
    const std::string_view inside = item.substr(1, close - 1);
    if (inside.find(':') == std::string_view::npos) return std::nullopt;  // brackets hold IPv6 only
    return parse_ip_address(inside);
  }
  const auto colon = item.find(':');
  if (colon == std::string_view::npos || !all_digits(item.substr(colon + 1))) return std::nullopt;
  auto address = parse_ip_address(item.substr(0, colon));
  if (!address || address->v6) return std::nullopt;
  return address;
}

std::vector<std::optional<IpAddress>> request_address_list(const Request& request) {
  std::vector<std::optional<IpAddress>> list;
  for (const std::string_view value : request.headers.all("x-forwarded-for")) {
    std::size_t start = 0;
    while (start <= value.size()) {
      const std::size_t comma = std::min(value.find(',', start), value.size());
      const std::string_view item = trim_white(value.substr(start, comma - start));
      start = comma + 1;
      if (!item.empty()) list.push_back(read_forwarded_item(item));
    }
  }
  list.push_back(request.peer_address ? parse_ip_address(*request.peer_address) : std::nullopt);
  return list;
}

std::string client_ip(const Request& request, const TrustedProxies& proxies) {
  const auto list = request_address_list(request);
  const auto trusted = [&](const IpAddress& address) {
    for (const auto& network : proxies.networks)
      if (network_contains(network, address)) return true;
    return false;
  };
  std::optional<IpAddress> passed;
  std::uint32_t hops = 0;
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    if (!*it) break;  // an unreadable entry ends the walk
    if (hops >= proxies.hops || !trusted(**it)) return ip_address_text(**it);
    passed = *it;
    ++hops;
  }
  // The walk stopped at an unreadable entry, or every entry was a trusted proxy: the
  // last one passed (the left-most), if any.
  return passed ? ip_address_text(*passed) : std::string("unknown");
}

Result<void> link_rate_limited(std::uint32_t limit, LinkRateCounter& counter, std::string_view token,
                               std::string_view client_address, std::int64_t now_seconds) {
  const std::uint32_t per_address = limit >= (1u << 30) ? UINT32_MAX : limit * 4;
  auto hit = counter.hit("link:" + hex_lower(sha256(token)), limit, now_seconds);
  if (!hit.limited) hit = counter.hit("ip:" + hex_lower(sha256(client_address)), per_address, now_seconds);
  if (!hit.limited) return {};
  boost::json::object details;
  details["retry_after_seconds"] = hit.retry_after_seconds;
  return std::unexpected(
      AppError::make(429, "rate_limited", "too many requests for this link; retry after the time in Retry-After")
          .with_details(std::move(details)));
}

}  // namespace rux::http
