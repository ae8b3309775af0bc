#include "api/http/cookies.hpp"

#include <charconv>

#include "api/http/header_values.hpp"
#include "api/http/headers.hpp"

namespace rux::http {
namespace {

bool is_control(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b < 0x20 || b == 0x7f;
}

bool name_is_safe(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name)
    if (is_control(c) || c == ' ' || c == ';' || c == '=' || c == ',') return false;
  return true;
}

bool value_is_safe(std::string_view value) {
  for (const char c : value)
    if (is_control(c) || c == ';') return false;
  return true;
}

}  // namespace

std::string cookie_name(std::string_view base, bool secure) {
  std::string name;
  if (secure) name = kHostPrefix;
  name += base;
  return name;
}

std::string session_cookie_base(std::string_view organisation_id) {
  std::string base(kSessionCookie);
  base += '_';
  base += organisation_id;
  return base;
}

Result<std::string> set_cookie_header(std::string_view name, std::string_view value, bool secure,
                                      std::int64_t max_age_seconds) {
  if (!name_is_safe(name) || !value_is_safe(value)) return std::unexpected(AppError::internal());
  std::string out;
  out.reserve(name.size() + value.size() + 64);
  out += name;
  out += '=';
  out += value;
  out += "; HttpOnly; SameSite=Lax";
  if (secure) out += "; Secure";
  out += "; Path=/; Max-Age=";
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, max_age_seconds).ptr);
  return out;
}

std::vector<std::pair<std::string_view, std::string_view>> request_cookies(const Headers& headers) {
  std::vector<std::pair<std::string_view, std::string_view>> out;
  for (const std::string_view header : headers.all("cookie")) {
    if (!is_visible_ascii(header)) continue;
    std::size_t start = 0;
    while (start <= header.size()) {
      const std::size_t end = std::min(header.find(';', start), header.size());
      const std::string_view pair = header.substr(start, end - start);
      start = end + 1;
      const std::size_t eq = pair.find('=');
      if (eq == std::string_view::npos) continue;
      const std::string_view name = trim_ows(pair.substr(0, eq));
      if (name.empty()) continue;
      out.emplace_back(name, trim_ows(pair.substr(eq + 1)));
    }
  }
  return out;
}

}  // namespace rux::http
