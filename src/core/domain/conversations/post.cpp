#include "core/domain/conversations/post.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "base/random.hpp"
#include "base/sleeper.hpp"
#include "core/app_state.hpp"
#include "core/domain/conversations/authors.hpp"
#include "core/domain/conversations/derived_ids.hpp"
#include "core/domain/conversations/lease.hpp"
#include "core/domain/conversations/mentions.hpp"
#include "core/domain/conversations/read_positions.hpp"
#include "core/events/record_events.hpp"
#include "core/store/channel_store.hpp"
#include "core/store/conversation_people_store.hpp"
#include "core/store/conversation_store.hpp"
#include "proto/event_messages.hpp"

namespace rux {

namespace {

// Retries of store_chat_message after the first try before the chat counts as busy.
constexpr int kStoreRetries = 20;

Result<void> failed(store::StoreError e) { return std::unexpected(store::store_error_to_app_error(std::move(e))); }

std::optional<std::string_view> optional_view(const std::optional<std::string>& s) {
  return s ? std::optional<std::string_view>(*s) : std::nullopt;
}

ConversationEventScope event_scope(const ConversationRecord& c) {
  return ConversationEventScope{.id = c.id,
                                .organisation_id = c.organisation_id,
                                .workspace_id = optional_view(c.workspace_id),
                                .channel_id = optional_view(c.channel_id)};
}

std::optional<std::string> user_of(const std::optional<ActorRef>& actor) {
  if (actor && actor->type == ActorKind::User) return actor->id;
  return std::nullopt;
}

// Whether a message concerns a person who archived the conversation.
bool concerns(const ChatMessage& message, std::string_view user_id, const std::vector<std::string>& mentioned) {
  switch (message.role) {
    case ChatRole::User: return !message.author || message.author->type == ActorKind::User;
    case ChatRole::Assistant:
      if (message.in_reply_to && message.acting_for && message.acting_for->type == ActorKind::User &&
          message.acting_for->id == user_id)
        return true;
      return std::find(mentioned.begin(), mentioned.end(), user_id) != mentioned.end();
    case ChatRole::System: break;
  }
  return false;
}

}  // namespace

ConversationEventScope conversation_event_scope(const ConversationRecord& conversation) {
  return event_scope(conversation);
}

bool should_notify_post(const ConversationRecord& conversation, const ChatMessage& message) {
  return conversation.workspace_id.has_value() && message.role != ChatRole::System && !message.deleted_at;
}

void adopt_stored_conversation(ConversationRecord& conversation, const ConversationRecord& stored) {
  conversation.pinned = stored.pinned;
  if (!stored.title.empty()) conversation.title = stored.title;
  if (stored.created_by) {
    conversation.visibility = stored.visibility;
    conversation.created_by = stored.created_by;
    conversation.status = stored.status;
    conversation.assignee = stored.assignee;
    conversation.channel_id = stored.channel_id;
  }
  conversation.message_count = std::max(conversation.message_count, stored.message_count);
  if (stored.last_message_at && (!conversation.last_message_at || *conversation.last_message_at < *stored.last_message_at))
    conversation.last_message_at = stored.last_message_at;
}

bool claim_conversation_creator(ConversationRecord& conversation, const ChatMessage& message) {
  if (conversation.created_by) return false;
  if (message.author && message.author->type == ActorKind::ServiceIdentity &&
      message.author->id == conversation.user_id) {
    conversation.created_by = message.author;
  } else {
    conversation.created_by = ActorRef{ActorKind::User, conversation.user_id};
  }
  if (!conversation.status) conversation.status = ConversationStatus::Open;
  conversation.visibility = std::string(visibility_text(visibility_class(conversation.visibility)));
  return true;
}

OutboxEvent message_posted_event(const AppState& state, const ConversationRecord& conversation,
                                 const ChatMessage& message) {
  events::ConversationMessagePosted payload;
  payload.conversation_id = conversation.id;
  payload.message_id = message.id;
  if (message.author) payload.author = actor_key(*message.author);
  if (message.acting_for) payload.acting_for = actor_key(*message.acting_for);
  payload.mention_count = static_cast<std::uint32_t>(
      std::min<std::size_t>(message.mentions.size(), std::numeric_limits<std::uint32_t>::max()));
  if (message.origin) payload.origin = std::string(enum_text(message.origin->source));
  if (message.quote) payload.quote_message_id = message.quote->message_id;
  payload.channel_id = conversation.channel_id.value_or("");
  const auto author = user_of(message.author);
  OutboxEvent event = conversation_event(events::EventStamper{state.clock, state.ids}, optional_view(author),
                                         event_scope(conversation),
                                         events::Payload::conversation_message_posted(std::move(payload)));
  events::with_id_and_time(event, posted_event_id(conversation.id, message.id, message.created_at),
                           message.created_at);
  return event;
}

std::chrono::milliseconds store_retry_pause(const AppState& state, int n) {
  std::array<std::uint8_t, 8> bytes{};
  state.random->fill(bytes);
  std::uint64_t draw = 0;
  for (const std::uint8_t b : bytes) draw = (draw << 8) | b;
  const std::int64_t base = std::min<std::int64_t>(20LL << std::min(n, 7), 2000);
  return std::chrono::milliseconds(base + static_cast<std::int64_t>(draw % 20));
}

Result<std::int64_t> store_chat_message(const AppState& state, ConversationRecord& conversation,
                                        const ChatMessage& message, const std::string& api_json,
                                        std::stop_token stop) {
  const std::string json = message.serialize();
  std::int64_t seq = conversation.message_count;
  for (int retries = 0;; ++retries) {
    auto appended = state.stores.conversations->append_message(
        conversation.organisation_id, conversation.id,
        StoredMessage{message.id, seq, message.created_at, json, api_json});
    if (appended) {
      auto posted = post_message(state, conversation, message, seq);
      if (!posted) return std::unexpected(std::move(posted.error()));
      return seq;
    }
    if (!appended.error().is_conflict())
      return std::unexpected(store::store_error_to_app_error(std::move(appended.error())));
    if (retries == kStoreRetries)
      return std::unexpected(
          AppError::make(409, "chat_busy", "the chat changed too often to store this message; send it again"));
    if (stop.stop_requested()) return std::unexpected(conversations::request_stopped_error());
    state.sleeper->sleep_for(store_retry_pause(state, retries + 1));
    if (stop.stop_requested()) return std::unexpected(conversations::request_stopped_error());
    auto last = state.stores.conversations->last_message(conversation.organisation_id, conversation.id);
    if (!last) return std::unexpected(store::store_error_to_app_error(std::move(last.error())));
    seq = *last ? (*last)->seq + 1 : 0;
  }
}

Result<PostOutcome> post_message(const AppState& state, ConversationRecord& conversation, const ChatMessage& message,
                                 std::int64_t seq) {
  conversation.message_count = std::max(conversation.message_count, seq + 1);
  conversation.updated_at = state.clock->now();

  auto fresh = state.stores.conversations->get_conversation(conversation.organisation_id, conversation.id);
  if (!fresh) return std::unexpected(store::store_error_to_app_error(std::move(fresh.error())));
  // Deleted between the append and now: nothing left to keep in step.
  if (!*fresh) return PostOutcome{};
  const std::optional<ReplyStats> stored_stats = (*fresh)->reply_stats;
  adopt_stored_conversation(conversation, **fresh);

  auto stats = reply_stats_after_post(state, conversation, stored_stats, seq, message);
  if (!stats) return std::unexpected(std::move(stats.error()));
  conversation.reply_stats = std::move(*stats);

  const PostOutcome outcome{.stored = true, .notify = should_notify_post(conversation, message)};
  const bool claimed = claim_conversation_creator(conversation, message);
  if (!conversation.last_message_at || *conversation.last_message_at < message.created_at)
    conversation.last_message_at = message.created_at;

  const OutboxEvent event = message_posted_event(state, conversation, message);
  if (auto w = state.stores.conversations->create_conversation(conversation, std::span(&event, 1)); !w)
    return std::unexpected(store::store_error_to_app_error(std::move(w.error())));

  if (auto p = update_participants_on_post(state, conversation, message, claimed); !p)
    return std::unexpected(std::move(p.error()));
  return outcome;
}

Result<void> update_participants_on_post(const AppState& state, const ConversationRecord& conversation,
                                         const ChatMessage& message, bool creator_claimed) {
  if (!conversation.workspace_id) return {};
  const std::string& space = *conversation.workspace_id;
  auto& people_store = *state.stores.conversation_people;

  const store::MessageAuthorIndex index{.organisation_id = conversation.organisation_id,
                                        .conversation_id = conversation.id,
                                        .message_id = message.id,
                                        .mentioned_user_ids = message_mentions(message),
                                        .author_user_id = user_of(message.author),
                                        .acting_for_user_id = user_of(message.acting_for),
                                        .created_at = message.created_at};
  if (auto w = people_store.index_message_author(index); !w) return failed(std::move(w.error()));

  if (creator_claimed) {
    // The first post of a conversation from before people were recorded: its people are
    // written now, and neither read positions nor activity move in this post.
    if (auto s = save_participants(state, conversation); !s) return s;
    ChannelCache cache;
    auto people = load_participants(state, conversation, cache);
    if (!people) return std::unexpected(std::move(people.error()));
    return update_archive_state_on_post(state, conversation, message, people->participants);
  }

  ChannelCache cache;
  auto people = load_participants(state, conversation, cache);
  if (!people) return std::unexpected(std::move(people.error()));
  if (auto a = update_archive_state_on_post(state, conversation, message, people->participants); !a) return a;
  if (auto r = mark_read_on_post(state, conversation, message, *people); !r) return r;

  const Timestamp activity = conversation.last_message_at.value_or(message.created_at);
  const store::ConversationTouch touch{.organisation_id = conversation.organisation_id,
                                       .workspace_id = space,
                                       .conversation_id = conversation.id,
                                       .user_ids = active_user_ids(people->participants),
                                       .min_interval = std::chrono::seconds(kActivityStepSeconds),
                                       .at = activity,
                                       .index_space = people->visibility == VisibilityClass::Shared};
  if (auto w = people_store.touch_conversation(touch); !w) return failed(std::move(w.error()));
  if (people->visibility == VisibilityClass::Channel && conversation.channel_id && state.stores.channels) {
    if (auto w = state.stores.channels->link_conversation(conversation.organisation_id, space,
                                                          *conversation.channel_id, conversation.id, activity,
                                                          std::chrono::seconds(kActivityStepSeconds));
        !w)
      return failed(std::move(w.error()));
  }
  return {};
}

Result<void> update_archive_state_on_post(const AppState& state, const ConversationRecord& conversation,
                                          const ChatMessage& message,
                                          const std::vector<ParticipantRecord>& participants) {
  const std::vector<std::string> mentioned = message_mentions(message);
  const auto poster = user_of(message.author);
  auto& people_store = *state.stores.conversation_people;
  for (const auto& p : participants) {
    if (p.participant_type != ParticipantType::User || p.state != ParticipantState::Active) continue;
    if (!p.archived_at || !(*p.archived_at < message.created_at)) continue;
    if (!concerns(message, p.id, mentioned)) continue;
    const std::string key = participant_key(p);
    auto stored = people_store.get_participant(conversation.organisation_id, conversation.id, key);
    if (!stored) return failed(std::move(stored.error()));
    if (!*stored) continue;
    ParticipantRecord record = std::move(**stored);
    if (!record.archived_at || !(*record.archived_at < message.created_at)) continue;
    record.archived_at.reset();
    record.updated_at = state.clock->now();
    events::ConversationUnarchived payload;
    payload.conversation_id = conversation.id;
    payload.user_id = record.id;
    payload.message_id = message.id;
    const OutboxEvent event =
        conversation_event(events::EventStamper{state.clock, state.ids}, optional_view(poster), event_scope(conversation),
                           events::Payload::conversation_unarchived(std::move(payload)));
    if (auto w = people_store.put_participants(std::span(&record, 1), std::span(&event, 1)); !w)
      return failed(std::move(w.error()));
  }
  return {};
}

}  // namespace rux
