#include "core/domain/conversations/quotes.hpp"

#include "base/unicode_text.hpp"
#include "core/app_state.hpp"
#include "core/domain/conversations/authors.hpp"
#include "core/domain/conversations/preview.hpp"
#include "core/domain/conversations/text.hpp"
#include "core/store/conversation_store.hpp"
#include "core/store/store_error.hpp"

namespace rux::conversations {
namespace {

AppError not_quotable() {
  return AppError::validation("quote.message_id", "not_quotable",
                              "quote must name a message of this conversation that is still in it");
}

std::string text_of(const ChatMessage& message) {
  std::string text;
  for (const ChatPart& part : message.parts)
    if (const auto* t = std::get_if<TextPart>(&part)) {
      if (!text.empty()) text += '\n';
      text += t->text;
    }
  return text;
}

}  // namespace

Result<ChatMessage> check_quote(std::span<const StoredMessage> messages, const ConversationRecord& conversation,
                                const QuoteInput& quote, std::optional<std::string_view> before) {
  const std::string_view id = trim_white_space(quote.message_id);
  if (id.empty()) return std::unexpected(not_quotable());
  for (const StoredMessage& stored : messages) {
    if (before && stored.id == *before) return std::unexpected(not_quotable());  // the bound, or after it
    if (stored.id != id) continue;
    auto message = parse_chat_message(stored.chat_json, conversation);
    if (!message || message->role == ChatRole::System || message->deleted_at) return std::unexpected(not_quotable());
    return std::move(*message);
  }
  return std::unexpected(not_quotable());
}

Result<std::optional<MessageQuote>> resolve_quote(const AppState& state, const ConversationRecord& conversation,
                                                  const std::optional<QuoteInput>& quote,
                                                  std::optional<std::string_view> before) {
  if (!quote) return std::optional<MessageQuote>{};
  auto messages = state.stores.conversations->list_messages(conversation.organisation_id, conversation.id);
  if (!messages) return std::unexpected(store::store_error_to_app_error(std::move(messages.error())));
  auto quoted = check_quote(*messages, conversation, *quote, before);
  if (!quoted) return std::unexpected(std::move(quoted.error()));
  auto shown = quote_excerpt(state, conversation.organisation_id, quoted->id, &*quoted);
  if (!shown) return std::unexpected(std::move(shown.error()));
  return std::optional<MessageQuote>(std::move(*shown));
}

Result<MessageQuote> quote_excerpt(const AppState& state, std::string_view organisation_id,
                                   std::string_view message_id, const ChatMessage* quoted) {
  if (!quoted || quoted->role == ChatRole::System || quoted->deleted_at)
    return build_message_quote(message_id, nullptr, nullptr);
  auto names = resolve_mention_names(state, organisation_id, text_of(*quoted));
  if (!names) return std::unexpected(std::move(names.error()));
  return build_message_quote(message_id, quoted, &*names);
}

Result<ChatMessage> load_quoted_message(const AppState& state, std::string_view organisation_id,
                                        std::string_view conversation_id, ChatMessage message) {
  if (!message.quote) return message;
  auto conversation = state.stores.conversations->get_conversation(organisation_id, conversation_id);
  if (!conversation) return std::unexpected(store::store_error_to_app_error(std::move(conversation.error())));
  if (!*conversation) return message;
  auto messages = state.stores.conversations->list_messages(organisation_id, conversation_id);
  if (!messages) return std::unexpected(store::store_error_to_app_error(std::move(messages.error())));
  std::optional<ChatMessage> quoted;
  for (const StoredMessage& stored : *messages)
    if (stored.id == message.quote->message_id) {
      quoted = parse_chat_message(stored.chat_json, **conversation);
      break;
    }
  auto shown = quote_excerpt(state, organisation_id, message.quote->message_id, quoted ? &*quoted : nullptr);
  if (!shown) return std::unexpected(std::move(shown.error()));
  message.quote = std::move(*shown);
  return message;
}

}  // namespace rux::conversations
