// ASCII helpers for protocol text (header names, hex digits, percent escapes): fixed
// rules that never depend on the process locale.
#pragma once

#include <string>
#include <string_view>

namespace rux {

// The value of a hex digit of either case, or -1.
[[nodiscard]] constexpr int hex_digit_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

[[nodiscard]] constexpr char ascii_lower(char c) noexcept {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Equal once ASCII letters are put in lower case.
[[nodiscard]] constexpr bool ascii_iequals(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// `text` with its ASCII letters in lower case; other bytes unchanged.
[[nodiscard]] std::string ascii_lowercase(std::string_view text);

// Decodes percent escapes; a '%' not followed by two hex digits stays as written. With
// `plus_as_space` (form encoding) '+' reads as a blank, decoded first so that "%2B"
// stays a plus. The result may hold any bytes.
[[nodiscard]] std::string percent_decode(std::string_view text, bool plus_as_space = false);

// Appends `text` escaped for a URL: ASCII letters, digits and "*-._" as they are, every
// other byte as %XX (upper-case hex). With `space_as_plus` (form encoding, for query
// values) a blank is written '+'; without it (a path segment) it is %20.
void percent_encode(std::string& out, std::string_view text, bool space_as_plus);

}  // namespace rux
