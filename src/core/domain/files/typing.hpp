// The content type an uploaded file is stored with. It is judged from the first bytes of
// the body and the file's name only: a known signature wins, then a ZIP container may be
// an office document by its extension, then text is recognised by being valid UTF-8
// without zero bytes and named by the text table, and anything else is
// "application/octet-stream".
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace rux {

// How many leading bytes of a body the typing looks at.
inline constexpr std::size_t kTypingHeadBytes = 8192;

// The type whose signature `head` begins with, from our own signature table; none when
// no signature matches.
[[nodiscard]] std::optional<std::string_view> signature_content_type(std::string_view head);

// The text after the last "." of `name`, ASCII letters lower-cased ("a.tar.GZ" -> "gz",
// ".env" -> "env"); none without a dot.
[[nodiscard]] std::optional<std::string> name_extension(std::string_view name);

// The content type of a body whose first (at most 8192) bytes are `head`, named `name`.
[[nodiscard]] std::string sniff_content_type(std::string_view head, std::string_view name);

}  // namespace rux
