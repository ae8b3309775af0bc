// Short texts that keep their Markdown: a conversation's title, derived from its first
// message, and the one-line snippet of a posted message. A snippet is cut to about 60
// visible characters without breaking a link, and closes the code spans and emphasis
// the cut leaves open, so it renders with the same code and emphasis as the text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rux::conversations {

inline constexpr std::size_t kSnippetVisibleChars = 60;
inline constexpr std::size_t kSnippetMinBreak = 30;  // a word break counts only after these
inline constexpr std::string_view kNewConversationTitle = "New conversation";

// A Markdown text cut to 60 visible characters (a link counts as its text), ending in
// "…" when cut; a text that fits is returned unchanged.
[[nodiscard]] std::string preview_snippet(std::string_view text);
// The text without a trailing marker run ("*", "_", "~", "`") that opens nothing, nor a
// last unpaired backslash.
[[nodiscard]] std::string trim_dangling_markers(std::string_view text);
// The title of a conversation from its first message; "New conversation" when nothing
// is left.
[[nodiscard]] std::string conversation_title_from_text(std::string_view text);

}  // namespace rux::conversations
