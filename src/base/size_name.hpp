// The decoding error of a compute tier size name read from JSON (the pricing table,
// code-run requests). The rule itself (one to sixteen characters: a lower-case ASCII
// letter, then lower-case letters, digits or '-') is applied where size names are
// parsed; the message quotes it as a pattern text, which is shown, never evaluated.
#pragma once

#include <string>
#include <string_view>

namespace rux {

inline constexpr std::string_view kSizeNamePattern = "^[a-z][a-z0-9-]{0,15}$";

// "<name> is not a size name (^[a-z][a-z0-9-]{0,15}$)", the name as received.
[[nodiscard]] std::string size_name_decode_error(std::string_view name);

}  // namespace rux
