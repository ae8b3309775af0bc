// UTF-8 checks shared by every reader of outside text.
#pragma once

#include <string_view>

namespace rux {

// True when `text` is well-formed UTF-8 (no overlongs, surrogates or code points past
// U+10FFFF).
[[nodiscard]] bool is_valid_utf8(std::string_view text) noexcept;

}  // namespace rux
