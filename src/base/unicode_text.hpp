// Unicode helpers over UTF-8 text: white space, trimming, full lower-casing, stepping
// through characters, and the lossy decoding that turns any bytes into valid UTF-8.
// Inputs are valid UTF-8 (checked where text enters) except for `utf8_lossy`'s.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rux {

// The Unicode White_Space property (tab to carriage return, space, NEL, no-break space,
// the typographic spaces, line and paragraph separators, ideographic space).
[[nodiscard]] bool is_unicode_white_space(char32_t cp) noexcept;

// Bytes of the UTF-8 character that starts with `lead` (1 for a stray byte).
[[nodiscard]] inline std::size_t utf8_char_length(unsigned char lead) noexcept {
  return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}
// The character at byte `i`; `length` receives its byte count.
[[nodiscard]] char32_t utf8_char_at(std::string_view text, std::size_t i, std::size_t& length) noexcept;

[[nodiscard]] std::string_view trim_white_space_start(std::string_view text) noexcept;
[[nodiscard]] std::string_view trim_white_space(std::string_view text) noexcept;

// The character that starts at byte `at`; `at` moves past it.
[[nodiscard]] inline char32_t next_scalar(std::string_view text, std::size_t& at) noexcept {
  std::size_t length = 0;
  const char32_t c = utf8_char_at(text, at, length);
  at += length;
  return c;
}

// The number of characters of `text`.
[[nodiscard]] std::size_t count_scalars(std::string_view text) noexcept;

// `bytes` as valid UTF-8: well-formed sequences are kept, and each maximal ill-formed
// subpart becomes U+FFFD (the substitution the Unicode standard recommends).
[[nodiscard]] std::string utf8_lossy(std::string_view bytes);

// Appends the UTF-8 form of `c`.
void append_utf8(std::string& out, char32_t c);

// `text` between double quotes as a debugging view shows it: quotes, backslashes, \0,
// \t, \r and \n escaped, and characters that would not show (controls, format and
// private-use characters, unassigned code points, separators other than the space,
// combining marks) written as \u{hex}.
[[nodiscard]] std::string debug_quoted(std::string_view text);

// Full Unicode lower-casing, independent of any locale: one character may become
// several ("İ" gives "i̇") and a capital sigma at the end of a word becomes "ς".
[[nodiscard]] std::string to_lower_full(std::string_view text);
// Full Unicode upper-casing, independent of any locale ("ß" gives "SS").
[[nodiscard]] std::string to_upper_full(std::string_view text);

}  // namespace rux
