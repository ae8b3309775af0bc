#include "core/domain/conversations/reactions.hpp"

#include <span>

#include "base/emoji.hpp"
#include "core/app_state.hpp"
#include "core/domain/conversations/access.hpp"
#include "core/domain/conversations/authors.hpp"
#include "core/domain/conversations/join.hpp"
#include "core/domain/conversations/message_changes.hpp"
#include "core/domain/conversations/post.hpp"
#include "core/domain/conversations/store_answers.hpp"
#include "core/events/record_events.hpp"
#include "core/identity/principal.hpp"
#include "core/store/conversation_people_store.hpp"
#include "proto/event_messages.hpp"

namespace rux::conversations {

using conversations_detail::from_store;

Result<void> set_message_reaction(const AppState& state, const Principal& caller, std::string_view organisation_id,
                                  std::string_view workspace_id, std::string_view conversation_id,
                                  std::string_view message_id, std::string_view emoji, bool add) {
  if (auto gate = require_people_gate(state); !gate) return gate;
  if (auto key = api_keys_never_reach_people_check(caller); !key) return key;
  const auto found = emoji.size() <= kMaxEmojiBytes ? find_emoji(emoji) : std::nullopt;
  if (!found)
    return std::unexpected(AppError::make(422, "invalid_emoji", "emoji must be a single standard emoji"));
  auto context = load_change_context(state, caller, organisation_id, workspace_id, conversation_id,
                                     add ? Standing::JoinByActing : Standing::Posting);
  if (!context) return std::unexpected(std::move(context.error()));
  ConversationRecord& conversation = context->conversation;

  auto row = find_conversation_message(state, organisation_id, conversation_id, message_id);
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) return std::unexpected(AppError::make(404, "not_found", "message not found"));
  const auto message = parse_chat_message((*row)->chat_json, conversation);
  if (!message) return std::unexpected(AppError::make(500, "internal", "an internal error occurred"));
  if (message->role == ChatRole::System || message->deleted_at)
    return std::unexpected(AppError::make(404, "not_found", "message not found"));

  // A reader of a shared or channel thread joins by reacting.
  if (context->joins)
    if (auto joined = join_conversation(state, caller, conversation); !joined)
      return std::unexpected(std::move(joined.error()));

  const std::string key = "user:" + caller.user_id();
  events::ConversationReactionChanged changed;
  changed.conversation_id = conversation.id;
  changed.message_id = std::string(message_id);
  changed.participant_key = key;
  changed.emoji = std::string(found->fully_qualified);
  changed.added = add;
  const OutboxEvent event = conversation_event(events::EventStamper{state.clock, state.ids}, caller.user_id(),
                                               conversation_event_scope(conversation),
                                               events::Payload::conversation_reaction_changed(std::move(changed)));
  const store::MessageReaction reaction{.organisation_id = conversation.organisation_id,
                                        .conversation_id = conversation.id,
                                        .message_id = std::string(message_id),
                                        .participant_key = key,
                                        .emoji = std::string(found->fully_qualified),
                                        .reacted_at = state.clock->now()};
  auto& people = *state.stores.conversation_people;
  return from_store(add ? people.add_reaction(reaction, std::span(&event, 1))
                        : people.remove_reaction(reaction, std::span(&event, 1)));
}

}  // namespace rux::conversations
