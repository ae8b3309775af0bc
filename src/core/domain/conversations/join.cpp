#include "core/domain/conversations/join.hpp"

#include <algorithm>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "base/validators.hpp"
#include "core/app_state.hpp"
#include "core/domain/conversations/access.hpp"
#include "core/domain/conversations/post.hpp"
#include "core/events/record_events.hpp"
#include "core/identity/principal.hpp"
#include "core/domain/spaces/space_access.hpp"
#include "core/store/conversation_people_store.hpp"
#include "core/store/user_store.hpp"
#include "core/store/workspace_store.hpp"
#include "core/store/store_error.hpp"
#include "proto/event_messages.hpp"

namespace rux::conversations {
namespace {

Result<void> failed(store::StoreError e) { return std::unexpected(store::store_error_to_app_error(std::move(e))); }

ActorRef principal_actor(const Principal& principal) {
  return ActorRef{is_key_principal(principal) ? ActorKind::ServiceIdentity : ActorKind::User, principal.user_id()};
}

}  // namespace

bool is_posting_participant(const Principal& principal, const ConversationPeople& people) {
  if (is_key_principal(principal))
    return people.creator.type == ActorKind::ServiceIdentity && people.creator.id == principal.user_id();
  return is_active_user_participant(people.participants, principal.user_id());
}

bool may_self_join(const Principal& principal, const ConversationPeople& people) {
  if (is_key_principal(principal)) return false;
  const std::string& user_id = principal.user_id();
  if (is_active_user_participant(people.participants, user_id)) return false;
  if (people.visibility == VisibilityClass::Private) return false;
  if (!person_may_read(people, user_id)) return false;
  if (people.visibility == VisibilityClass::Channel) {
    const auto& readers = people.channel_readers;
    if (!readers) return false;
    if (readers->archived) return false;
    if (readers->membership != ChannelMembership::Open && !readers->members.contains(user_id)) return false;
  }
  return true;
}

AppError require_participant_to_post(const Principal& principal, const ConversationPeople& people) {
  if (!is_key_principal(principal) && people.channel_readers && !people.channel_readers->archived &&
      person_may_read(people, principal.user_id()) && !people.channel_readers->members.contains(principal.user_id()))
    return AppError::make(403, "not_a_channel_member", "join the channel to post in it");
  return AppError::make(403, "not_a_participant", "join this conversation first");
}

AppError invite_required_error(const std::vector<std::string>& missing) {
  boost::json::array keys;
  for (const auto& key : missing) keys.emplace_back(key);
  boost::json::object details;
  details["participants"] = std::move(keys);
  return AppError::make(409, "invite_required",
                        "the message mentions someone who isn't in this conversation; invite them first")
      .with_details(std::move(details));
}

AppError channel_archived_error() {
  return AppError::make(409, "channel_archived", "this channel is archived and read-only");
}

std::vector<std::string> normalise_participant_refs(const std::vector<std::string>& texts) {
  std::vector<std::string> keys;
  keys.reserve(texts.size());
  for (const auto& text : texts) keys.push_back(parse_participant_key(text) ? text : "agent:" + text);
  return keys;
}

ChatMessage new_system_notice_message(const AppState& state, SystemNotice notice) {
  ChatMessage message;
  message.id = state.ids->next().to_string();
  message.role = ChatRole::System;
  message.created_at = state.clock->now();
  message.author = ActorRef{ActorKind::System, std::string(kBuiltinAgentId)};
  message.notice = std::move(notice);
  return message;
}

bool is_access_error(const AppError& error) {
  return (error.status == 403 || error.status == 404) && error.code != "invalid_agent";
}

bool contains_agent_key(const std::vector<std::string>& texts) {
  return std::any_of(texts.begin(), texts.end(), [](const std::string& text) {
    const auto key = parse_participant_key(text);
    return key && key->type == ParticipantType::Agent;
  });
}

Result<std::int64_t> check_last_read(std::int64_t message_count, std::int64_t last_read) {
  const std::int64_t last = std::max<std::int64_t>(message_count, 1) - 1;
  if (last_read < 0 || last_read > last) return std::unexpected(field_out_of_range("last_read", 0, last));
  return last_read;
}

Result<bool> may_still_read_conversation(const AppState& state, const ConversationRecord& conversation,
                                         std::string_view user_id) {
  if (!conversation.workspace_id) return conversation.user_id == user_id;
  const std::string& organisation_id = conversation.organisation_id;
  auto user = state.stores.users->get_user(organisation_id, user_id);
  if (!user) return std::unexpected(store::store_error_to_app_error(std::move(user.error())));
  if (!*user || (*user)->status == UserStatus::Deactivated) return false;
  auto member = state.stores.workspaces->get_member(organisation_id, *conversation.workspace_id, user_id);
  if (!member) return std::unexpected(store::store_error_to_app_error(std::move(member.error())));
  if (!*member) return false;
  auto live = workspace_deletion_state(state, organisation_id, *conversation.workspace_id);
  if (!live) return std::unexpected(std::move(live.error()));
  if (!*live) return false;
  ChannelCache cache;
  auto people = load_participants(state, conversation, cache);
  if (!people) return std::unexpected(std::move(people.error()));
  return person_may_read(*people, user_id);
}

Result<void> add_participants(const AppState& state, const Principal& principal, ConversationRecord& conversation,
                              const ConversationPeople& people, const std::vector<std::string>& keys, bool joined) {
  auto& people_store = *state.stores.conversation_people;
  const Timestamp now = state.clock->now();
  const events::EventStamper stamper{state.clock, state.ids};
  const ActorRef actor = principal_actor(principal);
  std::optional<std::string> added_by;
  if (!joined) added_by = principal.user_id();
  std::optional<std::string_view> event_actor;
  if (actor.type == ActorKind::User) event_actor = actor.id;

  std::vector<ParticipantRecord> records;
  std::vector<OutboxEvent> events;
  std::vector<std::string> added;
  for (const auto& key : keys) {
    const auto parsed = parse_participant_key(key);
    if (!parsed) continue;
    const std::string canonical = (parsed->type == ParticipantType::User ? "user:" : "agent:") + parsed->id;
    const auto existing = std::find_if(people.participants.begin(), people.participants.end(),
                                       [&](const ParticipantRecord& p) { return participant_key(p) == canonical; });
    ParticipantRecord record;
    if (existing != people.participants.end() && people.stored) {
      record = *existing;
      record.state = ParticipantState::Active;
      record.joined_at = now;
      record.updated_at = now;
      record.added_by = added_by;
    } else {
      record = new_participant_record(conversation.organisation_id, conversation.id,
                                      conversation.workspace_id.value_or(""), parsed->type, parsed->id, added_by, now);
    }
    records.push_back(std::move(record));
    events::ConversationParticipantAdded message;
    message.conversation_id = conversation.id;
    message.participant_key = canonical;
    events.push_back(conversation_event(stamper, event_actor, conversation_event_scope(conversation),
                                        events::Payload::conversation_participant_added(std::move(message))));
    added.push_back(canonical);
  }
  if (records.empty()) return {};

  if (!people.stored) {
    // The synthesized people become rows before anyone joins them, so the first
    // newcomer does not turn a two-person chat into a one-person one.
    const auto implicit = synthesize_participants(conversation);
    if (auto w = people_store.insert_missing_participants(implicit); !w) return failed(std::move(w.error()));
  }
  if (auto w = people_store.put_participants(records, events); !w) return failed(std::move(w.error()));

  SystemNotice what;
  what.kind = joined ? SystemNoticeKind::Joined : SystemNoticeKind::Invited;
  what.actor = actor;
  if (!joined) what.participants = std::move(added);
  const ChatMessage notice = new_system_notice_message(state, std::move(what));
  if (auto stored = store_chat_message(state, conversation, notice, "[]"); !stored)
    return std::unexpected(std::move(stored.error()));
  return save_participants(state, conversation);
}

Result<bool> join_conversation(const AppState& state, const Principal& principal, ConversationRecord& conversation) {
  ChannelCache cache;
  auto people = load_participants(state, conversation, cache);
  if (!people) return std::unexpected(std::move(people.error()));
  if (!may_self_join(principal, *people)) return false;
  if (auto added = add_participants(state, principal, conversation, *people, {"user:" + principal.user_id()}, true);
      !added)
    return std::unexpected(std::move(added.error()));
  return true;
}

}  // namespace rux::conversations
