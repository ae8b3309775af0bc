// Messages read back with their authors, and a conversation's reply statistics kept in
// step with its messages.
//
// The statistics are advanced by one message when they are exactly one message behind
// it, and recounted from every stored message otherwise: a lost update (two posts
// racing) leaves a gap that the next post heals.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/app_error.hpp"
#include "records/chat_message.hpp"
#include "records/conversation_records.hpp"

namespace rux {

struct AppState;

// A stored message's chat text read and completed from its conversation
// (fill_message_author); none when the text does not read.
[[nodiscard]] std::optional<ChatMessage> parse_chat_message(std::string_view chat_json,
                                                            const ConversationRecord& conversation);

// The stored statistics after message `seq`, or none when only a recount can tell.
[[nodiscard]] std::optional<ReplyStats> next_reply_stats(const std::optional<ReplyStats>& stored, std::int64_t seq,
                                                         const ChatMessage& message);

// Blocking: reads every message of the conversation.
[[nodiscard]] Result<ReplyStats> recompute_reply_stats(const AppState& state, const ConversationRecord& conversation);

// next_reply_stats over the message completed from the conversation, else a recount.
[[nodiscard]] Result<ReplyStats> reply_stats_after_post(const AppState& state, const ConversationRecord& conversation,
                                                        const std::optional<ReplyStats>& stored, std::int64_t seq,
                                                        const ChatMessage& message);

// Recounts and stores the statistics.
[[nodiscard]] Result<void> refresh_reply_stats(const AppState& state, const ConversationRecord& conversation);

}  // namespace rux
