#include "core/domain/conversations/archive.hpp"

#include "core/app_state.hpp"
#include "core/domain/conversations/access.hpp"
#include "core/domain/conversations/invitations.hpp"
#include "core/domain/conversations/participants.hpp"
#include "core/domain/conversations/post.hpp"
#include "core/domain/conversations/read_positions.hpp"
#include "core/domain/conversations/store_answers.hpp"
#include "core/domain/release_gate/release_gate.hpp"
#include "core/events/record_events.hpp"
#include "core/identity/principal.hpp"
#include "core/store/conversation_people_store.hpp"
#include "core/store/stores.hpp"
#include "proto/event_messages.hpp"

namespace rux {

using conversations_detail::from_store;

namespace {

const ParticipantRecord* own_active_record(const ConversationPeople& people, std::string_view user_id) {
  for (const ParticipantRecord& p : people.participants)
    if (p.participant_type == ParticipantType::User && p.state == ParticipantState::Active && p.id == user_id) return &p;
  return nullptr;
}

// Best effort: a failure leaves the notifications unread and the archive stands.
void mark_conversation_notifications_read(const AppState& state, const Principal& caller,
                                          const ConversationRecord& conversation) {
  auto listed = state.stores.conversation_people->list_notifications(
      conversation.organisation_id, caller.user_id(), store::PageRequest{std::nullopt, kReadOnPostNotificationPage});
  if (!listed) return;
  const Timestamp now = state.clock->now();
  for (NotificationRecord& n : unread_conversation_notifications(std::move(listed->items), conversation.id)) {
    n.read_at = now;
    if (!state.stores.conversation_people->put_notification(n, {})) return;
  }
}

}  // namespace

Result<ConversationView> set_conversation_archived(const AppState& state, const Principal& caller,
                                                   std::string_view organisation_id, std::string_view workspace_id,
                                                   std::string_view conversation_id, bool archive) {
  // 1-3.
  auto gate = release_gate_status(state);
  if (!gate) return std::unexpected(std::move(gate.error()));
  if (!*gate) return std::unexpected(conversation_people_closed());
  auto loaded = load_readable_people(state, caller, organisation_id, workspace_id, conversation_id);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  const ConversationRecord* conversation = &loaded->conversation;
  const ConversationPeople* people = &loaded->people;

  // 4-6.
  if (archive && people->visibility == VisibilityClass::Channel)
    return std::unexpected(
        AppError::make(422, "validation_failed", "a channel's threads aren't archived; leave the channel instead"));
  const ParticipantRecord* own = own_active_record(*people, caller.user_id());
  if (!own) return std::unexpected(not_a_participant());
  if (own->archived_at.has_value() == archive) return conversation_view_for(caller, *conversation, *people);

  // 7-10.
  if (!people->stored) {
    if (auto w = from_store(state.stores.conversation_people->insert_missing_participants(people->participants)); !w)
      return std::unexpected(std::move(w.error()));
  }
  auto stored = from_store(state.stores.conversation_people->get_participant(organisation_id, conversation->id,
                                                                             "user:" + caller.user_id()));
  if (!stored) return std::unexpected(std::move(stored.error()));
  ParticipantRecord record = *stored ? std::move(**stored) : *own;
  if (record.state != ParticipantState::Active) return std::unexpected(not_a_participant());
  const Timestamp now = state.clock->now();
  if (archive)
    record.archived_at = now;
  else
    record.archived_at.reset();
  record.updated_at = now;
  const events::EventStamper stamper{state.clock, state.ids};
  OutboxEvent event;
  if (archive) {
    events::ConversationArchived archived;
    archived.conversation_id = conversation->id;
    archived.user_id = caller.user_id();
    event = conversation_event(stamper, caller.user_id(), conversation_event_scope(*conversation),
                               events::Payload::conversation_archived(std::move(archived)));
  } else {
    events::ConversationUnarchived unarchived;
    unarchived.conversation_id = conversation->id;
    unarchived.user_id = caller.user_id();
    event = conversation_event(stamper, caller.user_id(), conversation_event_scope(*conversation),
                               events::Payload::conversation_unarchived(std::move(unarchived)));
  }
  if (auto w = from_store(state.stores.conversation_people->put_participants(std::span(&record, 1), std::span(&event, 1)));
      !w)
    return std::unexpected(std::move(w.error()));

  // 11-12.
  if (archive) mark_conversation_notifications_read(state, caller, *conversation);
  ChannelCache again;
  auto after = load_participants(state, *conversation, again);
  if (!after) return std::unexpected(std::move(after.error()));
  return conversation_view_for(caller, *conversation, *after);
}

}  // namespace rux
