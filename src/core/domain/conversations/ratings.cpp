#include "core/domain/conversations/ratings.hpp"

#include <span>

#include "core/app_state.hpp"
#include "core/domain/conversations/access.hpp"
#include "core/domain/conversations/post.hpp"
#include "core/domain/conversations/store_answers.hpp"
#include "core/domain/spaces/space_access.hpp"
#include "core/events/record_events.hpp"
#include "core/identity/principal.hpp"
#include "core/store/conversation_store.hpp"
#include "core/store/conversation_ux_store.hpp"
#include "proto/event_messages.hpp"
#include "records/conversation_records.hpp"

namespace rux::conversations {

using conversations_detail::from_store;

Result<void> rate_agent_message(const AppState& state, const Principal& caller, std::string_view organisation_id,
                                std::string_view workspace_id, std::string_view conversation_id,
                                std::string_view message_id, const RateMessage& body) {
  auto conversation = load_readable_conversation(state, caller, workspace_id, conversation_id);
  if (!conversation) return std::unexpected(std::move(conversation.error()));
  if (auto access = authorize_workspace(state, caller, organisation_id, workspace_id, WorkspaceAction::Converse);
      !access)
    return std::unexpected(std::move(access.error()));

  // Only the live version: a message that now lives in another branch is not found.
  auto row = find_conversation_message(state, organisation_id, conversation_id, message_id);
  if (!row) return std::unexpected(std::move(row.error()));
  const bool readable = *row && ChatMessage::deserialize((*row)->chat_json).has_value();
  if (!readable) return std::unexpected(AppError::make(404, "not_found", "message not found"));
  if (ChatMessage::deserialize((*row)->chat_json)->role != ChatRole::Assistant)
    return std::unexpected(AppError::make(422, "validation_failed", "only assistant messages can be rated"));

  events::ConversationMessageRated rated;
  rated.conversation_id = conversation->id;
  rated.message_id = std::string(message_id);
  rated.rating = body.rating ? std::string(enum_text(*body.rating)) : std::string();
  const OutboxEvent event = conversation_event(events::EventStamper{state.clock, state.ids}, caller.user_id(),
                                               conversation_event_scope(*conversation),
                                               events::Payload::conversation_message_rated(std::move(rated)));
  store::ConversationUxStore& ux = *state.stores.conversation_ux;
  if (!body.rating)
    return from_store(ux.delete_feedback(organisation_id, conversation_id, message_id, caller.user_id(),
                                         std::span(&event, 1)));
  const FeedbackRecord record{.message_id = std::string(message_id),
                              .user_id = caller.user_id(),
                              .rating = *body.rating,
                              .rated_at = state.clock->now()};
  return from_store(ux.put_feedback(organisation_id, conversation_id, record, std::span(&event, 1)));
}

}  // namespace rux::conversations
