#include "core/agent/model/redact.hpp"

#include <arpa/inet.h>

#include <unicode/uchar.h>

#include <array>
#include <cstdint>
#include <vector>

#include "base/unicode_text.hpp"
#include "core/agent/model/model_error.hpp"

namespace rux {
namespace {

using Text = std::u32string;

constexpr std::u32string_view kRedacted = U"[redacted]";
constexpr std::size_t kMaxChars = 400;

bool is_alnum(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}
bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_hex(char32_t c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool is_word_apostrophe(const Text& s, std::size_t i) {
  if (s[i] != U'\'' && s[i] != U'\u2019') return false;
  return i > 0 && i + 1 < s.size() && is_alnum(s[i - 1]) && is_alnum(s[i + 1]);
}

char32_t closer_of(char32_t c) {
  switch (c) {
    case U'"': return U'"';
    case U'\'': return U'\'';
    case U'`': return U'`';
    case U'[': return U']';
    case U'{': return U'}';
    case U'\u00AB': return U'\u00BB';
    case U'\u00BB': return U'\u00AB';
    case U'\u2018': return U'\u2019';
    case U'\u201A': return U'\u2018';
    case U'\u201C': return U'\u201D';
    case U'\u201E': return U'\u201C';
    case U'\u2039': return U'\u203A';
    case U'\u203A': return U'\u2039';
    default: return 0;
  }
}

std::string to_utf8(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (const char32_t c : s) append_utf8(out, c);
  return out;
}

// Quoted content survives only when it looks like an identifier: a token of at most 64
// characters without ":" holding a letter, a digit and one of "_", "." and "-".
bool keeps_content(std::u32string_view content) {
  const std::string utf8 = to_utf8(content);
  const auto token = safe_token(utf8);
  if (!token || token->size() > 64 || token->find(':') != std::string_view::npos) return false;
  bool letter = false, digit = false, separator = false;
  for (const char c : *token) {
    letter |= (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    digit |= c >= '0' && c <= '9';
    separator |= c == '_' || c == '.' || c == '-';
  }
  return letter && digit && separator;
}

Text quoted_segments(const Text& s) {
  Text out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const char32_t opener = s[i];
    const char32_t closer = closer_of(opener);
    if (closer == 0 || is_word_apostrophe(s, i)) {
      out.push_back(opener);
      ++i;
      continue;
    }
    out.push_back(opener);
    std::size_t depth = 0;
    std::size_t found = Text::npos;
    for (std::size_t j = i + 1; j < s.size(); ++j) {
      const char32_t d = s[j];
      if (closer != opener && d == opener) {
        ++depth;
        continue;
      }
      if (d != closer || is_word_apostrophe(s, j)) continue;
      std::size_t slashes = 0;
      for (std::size_t k = j; k > i + 1 && s[k - 1] == U'\\'; --k) ++slashes;
      if (slashes % 2 == 1) continue;
      if (depth > 0) {
        --depth;
        continue;
      }
      found = j;
      break;
    }
    if (found == Text::npos) {
      out += kRedacted;
      return out;
    }
    const std::u32string_view content(s.data() + i + 1, found - i - 1);
    if (keeps_content(content)) {
      out += content;
    } else {
      out += kRedacted;
    }
    out.push_back(closer);
    i = found + 1;
  }
  return out;
}

bool is_local_part_char(char32_t c) {
  return is_alnum(c) || c == U'.' || c == U'_' || c == U'%' || c == U'+' || c == U'-' || c == U'\'';
}
bool is_domain_char(char32_t c) { return is_alnum(c) || c == U'-' || c == U'.'; }

Text email_addresses(const Text& s) {
  Text out;
  out.reserve(s.size());
  std::size_t copied = 0;  // end of the previous replacement
  std::size_t at = s.find(U'@');
  while (at != Text::npos) {
    std::size_t start = at;
    while (start > copied && is_local_part_char(s[start - 1])) --start;
    std::size_t end = at + 1;
    while (end < s.size() && is_domain_char(s[end])) ++end;
    while (end > at + 1 && s[end - 1] == U'.') --end;
    const std::u32string_view domain(s.data() + at + 1, end - at - 1);
    if (start < at && domain.find(U'.') != std::u32string_view::npos) {
      out.append(s, copied, start - copied);
      out += U"[email]";
      copied = end;
      at = s.find(U'@', end);
    } else {
      at = s.find(U'@', at + 1);
    }
  }
  out.append(s, copied);
  return out;
}

// Four decimal numbers 0 to 255 without leading zeros.
bool is_dotted_quad(std::u32string_view run, std::array<std::u32string_view, 4>& parts) {
  if (run.size() > 15) return false;
  std::size_t n = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= run.size(); ++i) {
    if (i < run.size() && run[i] != U'.') continue;
    if (n == 4) return false;
    const std::u32string_view part = run.substr(start, i - start);
    if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == U'0')) return false;
    unsigned value = 0;
    for (const char32_t c : part) value = value * 10 + static_cast<unsigned>(c - U'0');
    if (value > 255) return false;
    parts[n++] = part;
    start = i + 1;
  }
  return n == 4;
}

Text ipv4_addresses(const Text& s) {
  Text out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    if (!is_digit(s[i]) && s[i] != U'.') {
      out.push_back(s[i++]);
      continue;
    }
    std::size_t end = i;
    while (end < s.size() && (is_digit(s[end]) || s[end] == U'.')) ++end;
    std::u32string_view run(s.data() + i, end - i);
    std::size_t dots = 0;
    while (dots < run.size() && run[run.size() - 1 - dots] == U'.') ++dots;
    std::array<std::u32string_view, 4> parts;
    if (is_dotted_quad(run.substr(0, run.size() - dots), parts)) {
      out.append(parts[0]).append(U".").append(parts[1]).append(U".").append(parts[2]).append(U".0");
      out.append(dots, U'.');
    } else {
      out.append(run);
    }
    i = end;
  }
  return out;
}

// The /48 prefix of an IPv6 address, or nothing when the text is no such address.
std::optional<std::string> ipv6_prefix(std::u32string_view form) {
  if (std::count(form.begin(), form.end(), U':') < 2) return std::nullopt;
  const std::string ascii = to_utf8(form);
  std::array<unsigned char, 16> bytes{};
  if (inet_pton(AF_INET6, ascii.c_str(), bytes.data()) != 1) return std::nullopt;
  char buffer[32];
  const int n = std::snprintf(buffer, sizeof buffer, "%x:%x:%x::/48", (bytes[0] << 8) | bytes[1],
                              (bytes[2] << 8) | bytes[3], (bytes[4] << 8) | bytes[5]);
  return std::string(buffer, static_cast<std::size_t>(n));
}

Text ipv6_addresses(const Text& s) {
  Text out;
  out.reserve(s.size());
  std::size_t i = 0;
  const auto in_run = [](char32_t c) { return is_hex(c) || c == U'.' || c == U':'; };
  while (i < s.size()) {
    if (!in_run(s[i])) {
      out.push_back(s[i++]);
      continue;
    }
    std::size_t end = i;
    while (end < s.size() && in_run(s[end])) ++end;
    const std::u32string_view run(s.data() + i, end - i);
    std::u32string_view no_dots = run;
    while (!no_dots.empty() && no_dots.back() == U'.') no_dots.remove_suffix(1);
    std::u32string_view bare = no_dots;
    while (!bare.empty() && (bare.back() == U'.' || bare.back() == U':')) bare.remove_suffix(1);
    bool replaced = false;
    for (const std::u32string_view form : {run, no_dots, bare}) {
      if (const auto prefix = ipv6_prefix(form)) {
        for (const char c : *prefix) out.push_back(static_cast<char32_t>(c));
        out.append(run.substr(form.size()));
        replaced = true;
        break;
      }
    }
    if (!replaced) out.append(run);
    i = end;
  }
  return out;
}

Text long_numbers(const Text& s) {
  Text out;
  out.reserve(s.size());
  const auto word = [](char32_t c) { return is_alnum(c) || c == U'_'; };
  std::size_t i = 0;
  while (i < s.size()) {
    if (!is_digit(s[i]) || (i > 0 && word(s[i - 1]))) {
      out.push_back(s[i++]);
      continue;
    }
    std::size_t last_digit = i;
    std::size_t digits = 0;
    for (std::size_t j = i; j < s.size(); ++j) {
      const char32_t c = s[j];
      if (is_digit(c)) {
        last_digit = j;
        ++digits;
      } else if (c != U' ' && c != U'+' && c != U'-' && c != U'/' && c != U'(' && c != U')') {
        break;
      }
    }
    const std::size_t end = last_digit + 1;
    const bool glued = end < s.size() && word(s[end]);
    if (!glued && digits >= 6) {
      out += U"[number]";
    } else {
      out.append(s, i, end - i);
    }
    i = end;
  }
  return out;
}

}  // namespace

std::string redact_for_telemetry(std::string_view text) {
  Text s;
  s.reserve(text.size());
  const std::string valid = utf8_lossy(text);
  for (std::size_t at = 0; at < valid.size();) s.push_back(next_scalar(valid, at));
  s = long_numbers(ipv6_addresses(ipv4_addresses(email_addresses(quoted_segments(s)))));
  if (s.size() > kMaxChars) {
    s.resize(kMaxChars);
    s.push_back(U'\u2026');
  }
  return to_utf8(s);
}

}  // namespace rux
