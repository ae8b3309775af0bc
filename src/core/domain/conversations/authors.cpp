#include "core/domain/conversations/authors.hpp"

#include "core/app_state.hpp"
#include "core/store/conversation_store.hpp"

namespace rux {

std::optional<ChatMessage> parse_chat_message(std::string_view chat_json, const ConversationRecord& conversation) {
  auto message = ChatMessage::deserialize(chat_json);
  if (!message) return std::nullopt;
  fill_message_author(conversation, *message);
  return std::move(*message);
}

std::optional<ReplyStats> next_reply_stats(const std::optional<ReplyStats>& stored, std::int64_t seq,
                                           const ChatMessage& message) {
  if (!stored) {
    if (seq != 0) return std::nullopt;
    ReplyStats fresh;
    fresh.recent_authors.emplace();
    fresh.apply_message(0, message);
    return fresh;
  }
  if (stored->through_seq >= seq) return stored;
  if (!stored->recent_authors || stored->through_seq != seq - 1) return std::nullopt;
  ReplyStats next = *stored;
  next.apply_message(seq, message);
  return next;
}

Result<ReplyStats> recompute_reply_stats(const AppState& state, const ConversationRecord& conversation) {
  auto rows = state.stores.conversations->list_messages(conversation.organisation_id, conversation.id);
  if (!rows) return std::unexpected(store::store_error_to_app_error(std::move(rows.error())));
  return reply_stats_from_rows(conversation, *rows);
}

Result<ReplyStats> reply_stats_after_post(const AppState& state, const ConversationRecord& conversation,
                                          const std::optional<ReplyStats>& stored, std::int64_t seq,
                                          const ChatMessage& message) {
  ChatMessage completed = message;
  fill_message_author(conversation, completed);
  if (auto next = next_reply_stats(stored, seq, completed)) return std::move(*next);
  return recompute_reply_stats(state, conversation);
}

Result<void> refresh_reply_stats(const AppState& state, const ConversationRecord& conversation) {
  auto stats = recompute_reply_stats(state, conversation);
  if (!stats) return std::unexpected(std::move(stats.error()));
  auto written = state.stores.conversations->set_reply_stats(conversation.organisation_id, conversation.id, *stats);
  if (!written) return std::unexpected(store::store_error_to_app_error(std::move(written.error())));
  return {};
}

}  // namespace rux
