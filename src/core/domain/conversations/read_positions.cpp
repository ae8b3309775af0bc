#include "core/domain/conversations/read_positions.hpp"

#include "core/app_state.hpp"
#include "core/domain/conversations/access.hpp"
#include "core/events/build_event.hpp"
#include "core/store/conversation_people_store.hpp"
#include "core/store/conversation_store.hpp"
#include "proto/event_messages.hpp"

namespace rux {

namespace {

Result<void> failed(store::StoreError e) { return std::unexpected(store::store_error_to_app_error(std::move(e))); }

// The stored record of `user:<id>`, or none.
store::StoreResult<std::optional<ParticipantRecord>> stored_person(const AppState& state,
                                                                  const ConversationRecord& conversation,
                                                                  std::string_view user_id) {
  return state.stores.conversation_people->get_participant(conversation.organisation_id, conversation.id,
                                                           "user:" + std::string(user_id));
}

Result<void> put_one(const AppState& state, const ParticipantRecord& record) {
  if (auto w = state.stores.conversation_people->put_participants(std::span(&record, 1), {}); !w)
    return failed(std::move(w.error()));
  return {};
}

// A system notice moves only the people who had read everything before it.
Result<void> keep_caught_up_people_read(const AppState& state, const ConversationRecord& conversation,
                                        const ConversationPeople& people, std::int64_t index) {
  for (const auto& p : people.participants) {
    if (p.participant_type != ParticipantType::User || p.state != ParticipantState::Active) continue;
    auto stored = stored_person(state, conversation, p.id);
    if (!stored) return failed(std::move(stored.error()));
    if (!*stored) continue;
    ParticipantRecord record = std::move(**stored);
    if (record.state != ParticipantState::Active || !record.last_read || index != *record.last_read + 1) continue;
    record.last_read = index;
    if (auto w = put_one(state, record); !w) return w;
  }
  return {};
}

}  // namespace

std::vector<NotificationRecord> unread_conversation_notifications(std::vector<NotificationRecord> notifications,
                                                                  std::string_view conversation_id) {
  std::erase_if(notifications, [&](const NotificationRecord& n) {
    return n.read_at || n.conversation_id != conversation_id || n.kind == NotificationKind::Ask ||
           n.kind == NotificationKind::Approval;
  });
  return notifications;
}

std::map<std::string, std::int64_t, std::less<>> message_positions(const std::vector<StoredMessage>& messages) {
  std::map<std::string, std::int64_t, std::less<>> positions;
  for (const auto& m : messages) positions.emplace(m.id, m.seq);
  return positions;
}

std::vector<NotificationRecord> notifications_now_read(
    const std::vector<NotificationRecord>& kept, const std::map<std::string, std::int64_t, std::less<>>& positions,
    std::int64_t message_index, Timestamp now, UnplacedNotifications unplaced) {
  std::vector<NotificationRecord> read;
  for (const auto& n : kept) {
    bool covered = unplaced == UnplacedNotifications::Read;
    if (n.message_seq) {
      covered = message_index >= *n.message_seq;
    } else if (n.message_id) {
      if (auto at = positions.find(*n.message_id); at != positions.end()) covered = message_index >= at->second;
    }
    if (!covered) continue;
    read.push_back(n);
    read.back().read_at = now;
  }
  return read;
}

Result<void> mark_read_on_post(const AppState& state, const ConversationRecord& conversation,
                               const ChatMessage& message, const ConversationPeople& people) {
  if (!people.stored) return {};
  const std::int64_t index = conversation.message_count - 1;
  if (message.role == ChatRole::System) return keep_caught_up_people_read(state, conversation, people, index);

  if (!message.author || message.author->type != ActorKind::User ||
      !is_active_user_participant(people.participants, message.author->id))
    return {};
  const std::string& author = message.author->id;
  auto stored = stored_person(state, conversation, author);
  if (!stored) return failed(std::move(stored.error()));
  if (!*stored) return {};
  ParticipantRecord record = std::move(**stored);
  if (record.state != ParticipantState::Active || (record.last_read && *record.last_read >= index)) return {};
  record.last_read = index;
  record.last_read_at = message.created_at;
  if (auto w = put_one(state, record); !w) return w;

  return mark_notifications_read(state, conversation, author, index, UnplacedNotifications::Read);
}

Result<void> mark_notifications_read(const AppState& state, const ConversationRecord& conversation,
                                     std::string_view user_id, std::int64_t index, UnplacedNotifications unplaced) {
  const std::string author(user_id);
  auto& people_store = *state.stores.conversation_people;
  auto listed = people_store.list_notifications(conversation.organisation_id, author,
                                                store::PageRequest{.cursor = std::nullopt,
                                                                   .limit = kReadOnPostNotificationPage});
  if (!listed) return failed(std::move(listed.error()));
  const auto kept = unread_conversation_notifications(std::move(listed->items), conversation.id);
  if (kept.empty()) return {};

  std::map<std::string, std::int64_t, std::less<>> positions;
  const bool needs_positions = std::any_of(kept.begin(), kept.end(), [](const NotificationRecord& n) {
    return n.message_id && !n.message_seq;
  });
  if (needs_positions) {
    auto messages = state.stores.conversations->list_messages(conversation.organisation_id, conversation.id);
    if (!messages) return failed(std::move(messages.error()));
    positions = message_positions(*messages);
  }
  const auto read = notifications_now_read(kept, positions, index, state.clock->now(), unplaced);
  if (read.empty()) return {};

  // One write per notification (the store has no batch); the event rides on the last.
  for (std::size_t i = 0; i + 1 < read.size(); ++i)
    if (auto w = people_store.put_notification(read[i], {}); !w) return failed(std::move(w.error()));
  events::NotificationsRead payload;
  payload.user_id = author;
  for (const auto& n : read) payload.notification_ids.push_back(n.id);
  const OutboxEvent event =
      events::build_event(events::EventStamper{state.clock, state.ids}, author, conversation.organisation_id,
                          conversation.workspace_id, events::Payload::notification_read(std::move(payload)));
  if (auto w = people_store.put_notification(read.back(), std::span(&event, 1)); !w) return failed(std::move(w.error()));
  return {};
}

}  // namespace rux
