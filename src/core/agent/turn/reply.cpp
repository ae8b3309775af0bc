#include "core/agent/turn/reply.hpp"

#include <algorithm>

#include <boost/json/array.hpp>
#include <boost/json/serialize.hpp>

#include "base/unicode_text.hpp"
#include "core/app_state.hpp"
#include "core/domain/conversations/access.hpp"
#include "core/domain/conversations/authors.hpp"
#include "core/domain/conversations/mentions.hpp"
#include "core/domain/conversations/post.hpp"
#include "core/domain/conversations/preview.hpp"
#include "core/domain/conversations/text.hpp"
#include "core/store/conversation_store.hpp"
#include "core/store/store_error.hpp"

namespace rux::turn {

namespace {

std::string trimmed_text(std::string_view text) { return std::string(trim_white_space(text)); }

// The quote as the closing event shows it; the bare id whenever the message can't be read.
MessageQuote complete_quote(const AppState& state, const ConversationRecord& conversation, const std::string& id) {
  auto stored = state.stores.conversations->get_conversation(conversation.organisation_id, conversation.id);
  if (!stored || !*stored) return conversations::unresolved_quote(id);
  auto row = find_conversation_message(state, conversation.organisation_id, conversation.id, id);
  if (!row) return conversations::unresolved_quote(id);
  std::optional<ChatMessage> quoted;
  if (*row) quoted = parse_chat_message((*row)->chat_json, **stored);
  if (quoted && quoted->role != ChatRole::System && !quoted->deleted_at) {
    auto names = conversations::resolve_mention_names(state, conversation.organisation_id,
                                                      message_text(*quoted));
    if (!names) return conversations::unresolved_quote(id);
    return conversations::build_message_quote(id, &*quoted, &*names);
  }
  return conversations::build_message_quote(id, nullptr, nullptr);
}

}  // namespace

std::optional<std::string> reply_quote_id(const std::vector<ChatPart>& parts) {
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    const auto* call = std::get_if<ToolCallPart>(&*it);
    if (!call || call->name != "quote_message" || call->status == ToolCallStatus::Error) continue;
    if (!call->input.is_object()) continue;
    const auto* id = call->input.as_object().if_contains("message_id");
    if (id && id->is_string()) return trimmed_text(id->as_string());
  }
  return std::nullopt;
}

void finish_reply(const AppState& state, ConversationRecord& conversation, const ReplyIngredients& reply,
                  ModelLoopState& loop, AddedMessages from, const std::expected<void, TurnFailure>& outcome,
                  const SendRunEvent& send) {
  ChatMessage message;
  message.id = reply.message_id;
  message.role = ChatRole::Assistant;
  message.parts = loop.reply_parts;
  message.thinking = loop.reply_thinking;
  message.model = reply.model;
  message.author = ActorRef{ActorKind::Agent, reply.agent_id};
  message.acting_for = reply.acting_for;
  message.in_reply_to = reply.in_reply_to;
  if (auto quote = reply_quote_id(loop.reply_parts)) message.quote = conversations::unresolved_quote(*quote);
  message.read_through = reply.read_through;
  message.file_links = tools::reply_file_links(state, loop.reply_parts, conversation, reply.file_reach);
  message.created_at = state.clock->now();

  boost::json::array added;
  for (std::size_t i = std::min(from.added_from, loop.messages.size()); i < loop.messages.size(); ++i)
    added.push_back(loop.messages[i]);
  const bool loop_appended = loop.messages.size() > from.loop_from;
  if (!message.parts.empty() || loop_appended || reply.had_ask_outcome) {
    auto stored = store_chat_message(state, conversation, message, boost::json::serialize(added));
    if (!stored) {
      send(AgentError{"internal", stored.error().message});
      return;
    }
  }
  if (!outcome) {
    send(AgentError{outcome.error().code, outcome.error().message});
    return;
  }
  if (message.quote) message.quote = complete_quote(state, conversation, message.quote->message_id);
  send(AgentDone{std::move(message)});
}

}  // namespace rux::turn
