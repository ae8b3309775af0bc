// find_prefixed_links: the Markdown inline links of one scheme ("rux-file:", "help:",
// "app:") in a text, outside fenced code blocks and code spans, so that callers can
// resolve or rewrite them. It only finds; the text is never changed.
//
// The scan is deliberately small: inline links only ([text](target)), no reference links,
// no nested brackets in the link text, and no parentheses or line breaks in the target.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rux::tools {

struct FoundLink {
  std::string text;    // between the brackets
  std::string target;  // after the prefix
  std::size_t start = 0;  // byte offset of the `[`, or of the `!` of an image link
  std::size_t end = 0;    // just after the `)`
  bool image = false;
  friend bool operator==(const FoundLink&, const FoundLink&) = default;
};

[[nodiscard]] std::vector<FoundLink> find_prefixed_links(std::string_view text, std::string_view prefix);

struct InlineLink {
  std::string_view text;
  std::string_view target;
  std::size_t after = 0;  // the offset after the `)`
};

// The link whose `[` stands at `open`, scanning no further than `region_end`.
[[nodiscard]] std::optional<InlineLink> parse_inline_link(std::string_view text, std::size_t region_end,
                                                          std::size_t open);

}  // namespace rux::tools
