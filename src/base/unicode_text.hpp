// Unicode text helpers for outside text: the white-space property, trimming by it,
// walking the scalar values of a text, and the lossy decoding that turns any bytes into
// valid UTF-8 (each ill-formed sequence becoming U+FFFD).
//
// The white-space set is the Unicode `White_Space` property, a fixed list of 25 code
// points; nothing here depends on the process locale.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rux {

// True for the code points of the Unicode `White_Space` property.
[[nodiscard]] bool is_unicode_white_space(char32_t c) noexcept;

// `text` without Unicode white space at either end. `text` must be valid UTF-8.
[[nodiscard]] std::string_view trim_unicode_white_space(std::string_view text) noexcept;

// The scalar value that starts at byte `at` of valid UTF-8 `text`; `at` moves past it.
[[nodiscard]] char32_t next_scalar(std::string_view text, std::size_t& at) noexcept;

// The number of scalar values (characters) of valid UTF-8 `text`.
[[nodiscard]] std::size_t count_scalars(std::string_view text) noexcept;

// `bytes` as valid UTF-8: well-formed sequences are kept, and each maximal ill-formed
// subpart becomes U+FFFD (the substitution the Unicode standard recommends and the
// WHATWG decoder uses).
[[nodiscard]] std::string utf8_lossy(std::string_view bytes);

// Appends the UTF-8 form of scalar value `c`.
void append_utf8(std::string& out, char32_t c);

}  // namespace rux
