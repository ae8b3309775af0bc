// A channel's threads in short form: the thread's post, its latest replies, and each
// message as a ReplyPreview. The counts themselves are kept by the conversation record
// (authors.hpp folds and recounts them).
//
// A preview's `text` keeps the Markdown as written, so a cut must not leave a link, a
// code span or a fenced block half-open: it is cut at 4,000 characters, at an earlier
// line break when that still keeps at least 2,000, and before any link that the cut
// would split.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"
#include "core/domain/conversations/text.hpp"
#include "core/domain/conversations/views.hpp"
#include "records/chat_message.hpp"
#include "records/conversation_records.hpp"

namespace rux {
struct AppState;
}

namespace rux::conversations {

inline constexpr std::size_t kReplyTextChars = 4000;
inline constexpr std::size_t kReplyExcerptChars = 280;
inline constexpr std::uint32_t kThreadPostWindow = 20;

struct CutText {
  std::string text;
  bool cut = false;
  friend bool operator==(const CutText&, const CutText&) = default;
};

// The Markdown text cut to at most `max_chars` characters without splitting a link.
[[nodiscard]] CutText cut_markdown_text(std::string_view text, std::size_t max_chars = kReplyTextChars);

// The message in short form; `names` gives mentioned people their current names.
[[nodiscard]] ReplyPreview reply_preview(const ChatMessage& message, const MentionNames* names);

// Blocking. The thread's post: the first of its first 20 messages that reads and is no
// system notice, none when that one is deleted.
[[nodiscard]] Result<std::optional<ChatMessage>> first_thread_message(const AppState& state,
                                                                      const ConversationRecord& conversation);

// Blocking. Up to three of the latest counted replies, oldest first, from the last 12
// messages; none before the thread was counted.
[[nodiscard]] Result<std::optional<std::vector<ChatMessage>>> latest_replies(const AppState& state,
                                                                             const ConversationRecord& conversation);

}  // namespace rux::conversations
