// Unicode helpers over UTF-8 text: white space, trimming, full lower-casing, and
// stepping through characters. Inputs are valid UTF-8 (checked where text enters).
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

// Full Unicode lower-casing, independent of any locale: one character may become
// several ("İ" gives "i̇") and a capital sigma at the end of a word becomes "ς".
[[nodiscard]] std::string to_lower_full(std::string_view text);

}  // namespace rux
