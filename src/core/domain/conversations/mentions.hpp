// Mention links in chat text: `[<display>](rux-user:<id>)` names a person and
// `[<display>](rux-agent:<id>)` an agent; the id is one or more ASCII letters, digits,
// "-" or "_". Text is stored with the links as written; every consumer that shows,
// indexes or forwards it goes through the one scanner here.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/chat_message.hpp"

namespace rux {

// Hands each mention link (display text, participant key) to `replace` and puts its
// answer in place of the whole link, or keeps the link when it answers none. The
// display is taken from the last "[" before "](" that no odd run of backslashes
// escapes; text already passed is never looked at again.
using MentionReplace = std::function<std::optional<std::string>(std::string_view display, std::string_view key)>;
[[nodiscard]] std::string rewrite_mention_links(std::string_view text, const MentionReplace& replace);

// The keys of a text's mention links, in order of first appearance, each once.
[[nodiscard]] std::vector<std::string> extract_mentions(std::string_view text);

// The message's text parts, in order, joined with one line feed.
[[nodiscard]] std::string message_text(const std::vector<ChatPart>& parts);
[[nodiscard]] std::string message_text(const ChatMessage& message);
// message_text with each mention link turned into its display without leading "@".
[[nodiscard]] std::string plain_mention_text(const std::vector<ChatPart>& parts);

// The ids of the `user:` keys, in order; other texts are skipped.
[[nodiscard]] std::vector<std::string> user_mention_ids(const std::vector<std::string>& keys);

// The people a message mentions: its mention list, and for the assistant also the
// people its text links to.
[[nodiscard]] std::vector<std::string> message_mentions(const ChatMessage& message);

}  // namespace rux
