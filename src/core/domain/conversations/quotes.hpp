// Quoted replies. A message stores only the id of the message it quotes; the author,
// time and excerpt shown are read from the quoted message whenever the quoting message
// is read, so an edit shows and a deletion leaves no text.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "base/app_error.hpp"
#include "core/domain/conversations/send.hpp"
#include "records/chat_message.hpp"
#include "records/conversation_records.hpp"

namespace rux {
struct AppState;
}

namespace rux::conversations {

// The quoted message among the live ones: its id (trimmed) names a message that is
// neither a system notice nor deleted, and that lies before `before` when given. Else
// 422 `validation_failed` "not_quotable" at `quote.message_id`.
[[nodiscard]] Result<ChatMessage> check_quote(std::span<const StoredMessage> messages,
                                              const ConversationRecord& conversation, const QuoteInput& quote,
                                              std::optional<std::string_view> before);

// Blocking. None without a quote; else the quote as it reads now.
[[nodiscard]] Result<std::optional<MessageQuote>> resolve_quote(const AppState& state,
                                                                const ConversationRecord& conversation,
                                                                const std::optional<QuoteInput>& quote,
                                                                std::optional<std::string_view> before);

// The shown quote of message `message_id`: what the quoted message says now (its text cut
// to 280 characters on one line, mentions as names), or only the id and `deleted`.
[[nodiscard]] Result<MessageQuote> quote_excerpt(const AppState& state, std::string_view organisation_id,
                                                 std::string_view message_id, const ChatMessage* quoted);

// Blocking. `message` with its quote read afresh; unchanged without a quote or when the
// conversation is gone.
[[nodiscard]] Result<ChatMessage> load_quoted_message(const AppState& state, std::string_view organisation_id,
                                                      std::string_view conversation_id, ChatMessage message);

}  // namespace rux::conversations
