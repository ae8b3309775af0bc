#include "api/http/header_values.hpp"

namespace rux::http {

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
