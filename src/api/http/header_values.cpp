#include "api/http/header_values.hpp"

#include <algorithm>
#include <charconv>

#include "base/ascii.hpp"

namespace rux::http {
namespace {

// The quality of an item's parameters ("q=0.5"): 1 when absent, nothing when unreadable.
std::optional<double> quality_of(std::string_view params) {
  while (!params.empty()) {
    const auto semi = params.find(';');
    const std::string_view p = trim_ows(params.substr(0, semi));
    if (p.size() >= 2 && (p[0] == 'q' || p[0] == 'Q') && p[1] == '=') {
      double q = 0;
      const std::string_view text = p.substr(2);
      const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), q);
      if (ec != std::errc() || end != text.data() + text.size() || q < 0 || q > 1) return std::nullopt;
      return q;
    }
    if (semi == std::string_view::npos) break;
    params.remove_prefix(semi + 1);
  }
  return 1.0;
}

}  // namespace


std::optional<std::string_view> organisation_header(const Headers& headers) {
  const auto value = headers.find("rux-organisation");
  if (!value || !is_visible_ascii(*value)) return std::nullopt;
  const std::string_view id = trim_ows(*value);
  if (id.empty()) return std::nullopt;
  return id;
}

std::string_view trim_ows(std::string_view value) noexcept {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  return value;
}

bool is_visible_ascii(std::string_view value) noexcept {
  for (const char c : value) {
    const auto b = static_cast<unsigned char>(c);
    if (b != '\t' && (b < 0x20 || b > 0x7E)) return false;
  }
  return true;
}

std::optional<std::string_view> bearer_token(const Headers& headers) {
  const auto value = headers.find("authorization");
  if (!value || !is_visible_ascii(*value) || !value->starts_with("Bearer ")) return std::nullopt;
  const std::string_view token = trim_ows(value->substr(7));
  if (token.empty()) return std::nullopt;
  return token;
}

}  // namespace rux::http

namespace rux::http {

std::optional<double> accept_encoding_quality(const Headers& headers, std::initializer_list<std::string_view> names) {
  std::optional<double> named, any;
  for (std::string_view value : headers.all("accept-encoding")) {
    while (!value.empty()) {
      const auto comma = value.find(',');
      const std::string_view item = trim_ows(value.substr(0, comma));
      const auto semi = item.find(';');
      const std::string_view coding = trim_ows(item.substr(0, semi));
      const auto q = semi == std::string_view::npos ? std::optional<double>(1.0) : quality_of(item.substr(semi + 1));
      if (q) {
        if (std::any_of(names.begin(), names.end(), [&](std::string_view n) { return ascii_iequals(coding, n); }))
          named = std::max(named.value_or(0), *q);
        if (coding == "*") any = std::max(any.value_or(0), *q);
      }
      if (comma == std::string_view::npos) break;
      value.remove_prefix(comma + 1);
    }
  }
  return named ? named : any;
}

}  // namespace rux::http
