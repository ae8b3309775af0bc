#include "core/domain/conversations/participants.hpp"

#include <algorithm>

#include "core/app_state.hpp"
#include "core/domain/conversations/store_answers.hpp"
#include "core/domain/conversations/derived_ids.hpp"
#include "core/events/record_events.hpp"
#include "core/store/channel_store.hpp"
#include "core/store/chat_store.hpp"
#include "core/store/conversation_people_store.hpp"
#include "proto/event_messages.hpp"

namespace rux {

namespace {

using conversations_detail::from_store;

bool is_active_of(const ParticipantRecord& p, ParticipantType type) {
  return p.participant_type == type && p.state == ParticipantState::Active;
}

ConversationEventScope event_scope(const ConversationRecord& c) {
  return ConversationEventScope{.id = c.id,
                                .organisation_id = c.organisation_id,
                                .workspace_id = c.workspace_id ? std::optional<std::string_view>(*c.workspace_id)
                                                               : std::nullopt,
                                .channel_id = std::nullopt};
}

}  // namespace

std::optional<ParsedParticipantKey> parse_participant_key(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon + 1 == text.size()) return std::nullopt;
  const auto type = text.substr(0, colon);
  ParsedParticipantKey key{.type = ParticipantType::User, .id = std::string(text.substr(colon + 1))};
  if (type == "user") return key;
  if (type == "agent") {
    key.type = ParticipantType::Agent;
    return key;
  }
  return std::nullopt;
}

std::optional<std::string> user_id_from_key(std::string_view text) {
  auto key = parse_participant_key(text);
  if (!key || key->type != ParticipantType::User) return std::nullopt;
  return std::move(key->id);
}

std::string actor_key(const ActorRef& actor) {
  std::string key(enum_text(actor.type));
  key += ':';
  key += actor.id;
  return key;
}

VisibilityClass visibility_class(const std::optional<std::string>& visibility) {
  if (visibility == "workspace") return VisibilityClass::Shared;
  if (visibility == "channel") return VisibilityClass::Channel;
  return VisibilityClass::Private;
}

std::string_view visibility_text(VisibilityClass c) {
  switch (c) {
    case VisibilityClass::Shared: return "workspace";
    case VisibilityClass::Channel: return "channel";
    case VisibilityClass::Private: break;
  }
  return "private";
}

ActorRef conversation_creator(const ConversationRecord& conversation) {
  if (conversation.created_by) return *conversation.created_by;
  return ActorRef{ActorKind::User, conversation.user_id};
}

MemberEntryKind conversation_kind(const ConversationPeople& people) {
  switch (people.visibility) {
    case VisibilityClass::Shared: return MemberEntryKind::Shared;
    case VisibilityClass::Channel: return MemberEntryKind::Channel;
    case VisibilityClass::Private: break;
  }
  const auto active = std::count_if(people.participants.begin(), people.participants.end(),
                                    [](const ParticipantRecord& p) { return p.state == ParticipantState::Active; });
  return active > 2 ? MemberEntryKind::Group : MemberEntryKind::Direct;
}

std::vector<ParticipantRecord> synthesize_participants(const ConversationRecord& conversation) {
  const auto record = [&](ParticipantType type, std::string id) {
    ParticipantRecord p;
    p.organisation_id = conversation.organisation_id;
    p.conversation_id = conversation.id;
    p.workspace_id = conversation.workspace_id.value_or("");
    p.participant_type = type;
    p.id = std::move(id);
    p.state = ParticipantState::Active;
    p.joined_at = conversation.created_at;
    p.updated_at = conversation.created_at;
    return p;
  };
  std::vector<ParticipantRecord> out;
  const ActorRef creator = conversation_creator(conversation);
  if (creator.type == ActorKind::User) out.push_back(record(ParticipantType::User, creator.id));
  out.push_back(record(ParticipantType::Agent, conversation.agent_id.value_or(std::string(kBuiltinAgentId))));
  return out;
}

ConversationPeople build_conversation_people(const ConversationRecord& conversation,
                                             std::vector<ParticipantRecord> records) {
  ConversationPeople people;
  people.stored = !records.empty();
  people.participants = people.stored ? std::move(records) : synthesize_participants(conversation);
  people.creator = conversation_creator(conversation);
  people.visibility = visibility_class(conversation.visibility);
  return people;
}

Result<std::optional<ChannelReaders>> load_channel_members(const AppState& state,
                                                           const ConversationRecord& conversation) {
  if (!conversation.channel_id) return std::optional<ChannelReaders>{};
  const std::string& channel_id = *conversation.channel_id;
  ChannelReaders readers;
  readers.channel_id = channel_id;
  // No channel store yet (the desktop has no channels): the thread reads as one whose
  // channel is missing.
  if (!state.stores.channels) {
    readers.archived = true;
    return std::optional(std::move(readers));
  }
  auto channel = from_store(state.stores.channels->get_channel(conversation.organisation_id, channel_id));
  if (!channel) return std::unexpected(std::move(channel.error()));
  if (!*channel) {
    readers.archived = true;
    return std::optional(std::move(readers));
  }
  const ChannelRecord& c = **channel;
  bool read_members = !c.platform_deleted_at.has_value();
  if (read_members && c.binding_id) {
    // Members of a bound channel count only while its binding still exists.
    if (!state.stores.chat) {
      read_members = false;
    } else {
      auto binding = from_store(state.stores.chat->get_binding(conversation.organisation_id, *c.binding_id));
      if (!binding) return std::unexpected(std::move(binding.error()));
      read_members = binding->has_value();
    }
  }
  if (read_members) {
    auto members = from_store(state.stores.channels->list_channel_members(conversation.organisation_id, channel_id));
    if (!members) return std::unexpected(std::move(members.error()));
    for (const auto& m : *members) readers.members.insert(m.user_id);
  }
  readers.default_agent = c.default_agent;
  readers.binding_id = c.binding_id;
  readers.archived = c.archived_at.has_value();
  readers.is_default_channel = is_default_channel(c);
  readers.membership = c.membership;
  return std::optional(std::move(readers));
}

Result<ConversationPeople> load_participants(const AppState& state, const ConversationRecord& conversation,
                                             ChannelCache& cache) {
  auto records = from_store(state.stores.conversation_people->list_participants(conversation.organisation_id,
                                                                            conversation.id));
  if (!records) return std::unexpected(std::move(records.error()));
  ConversationPeople people = build_conversation_people(conversation, std::move(*records));
  if (people.visibility == VisibilityClass::Channel && conversation.channel_id) {
    if (auto hit = cache.find(*conversation.channel_id); hit != cache.end()) {
      people.channel_readers = hit->second;
    } else {
      auto readers = load_channel_members(state, conversation);
      if (!readers) return std::unexpected(std::move(readers.error()));
      cache.emplace(*conversation.channel_id, *readers);
      people.channel_readers = std::move(*readers);
    }
  }
  return people;
}

std::optional<std::string> peer_key(const std::vector<ParticipantRecord>& participants, MemberEntryKind kind,
                                    std::string_view user_id) {
  if (kind != MemberEntryKind::Direct) return std::nullopt;
  const std::string own = "user:" + std::string(user_id);
  for (const auto& p : participants) {
    if (p.state != ParticipantState::Active) continue;
    std::string key = participant_key(p);
    if (key != own) return key;
  }
  return std::nullopt;
}

std::vector<std::string> active_user_ids(const std::vector<ParticipantRecord>& participants) {
  std::vector<std::string> ids;
  for (const auto& p : participants)
    if (is_active_of(p, ParticipantType::User)) ids.push_back(p.id);
  return ids;
}

Result<void> save_participants(const AppState& state, const ConversationRecord& conversation) {
  if (!conversation.workspace_id) return {};
  const std::string& space = *conversation.workspace_id;
  auto& people_store = *state.stores.conversation_people;
  auto records = from_store(people_store.list_participants(conversation.organisation_id, conversation.id));
  if (!records) return std::unexpected(std::move(records.error()));
  if (records->empty()) {
    const auto synthesized = synthesize_participants(conversation);
    if (auto w = from_store(people_store.insert_missing_participants(synthesized)); !w)
      return std::unexpected(std::move(w.error()));
    records = from_store(people_store.list_participants(conversation.organisation_id, conversation.id));
    if (!records) return std::unexpected(std::move(records.error()));
  }
  const ConversationPeople people = build_conversation_people(conversation, std::move(*records));
  const MemberEntryKind kind = conversation_kind(people);
  const Timestamp activity = conversation.last_message_at.value_or(conversation.created_at);

  for (const auto& p : people.participants) {
    if (!is_active_of(p, ParticipantType::User)) continue;
    MemberEntry entry{.organisation_id = conversation.organisation_id,
                      .workspace_id = space,
                      .user_id = p.id,
                      .conversation_id = conversation.id,
                      .kind = kind,
                      .peer_key = peer_key(people.participants, kind, p.id),
                      .notify = p.notify_level(),
                      .last_message_at = activity};
    if (auto w = from_store(people_store.put_member_entry(entry)); !w) return std::unexpected(std::move(w.error()));
  }
  if (kind == MemberEntryKind::Shared) {
    if (auto w = from_store(people_store.put_space_conversation_index(conversation.organisation_id, space,
                                                                  conversation.id, activity));
        !w)
      return std::unexpected(std::move(w.error()));
  }
  if (kind == MemberEntryKind::Channel && conversation.channel_id && state.stores.channels) {
    if (auto w = from_store(state.stores.channels->link_conversation(conversation.organisation_id, space,
                                                                 *conversation.channel_id, conversation.id, activity,
                                                                 std::chrono::seconds(kActivityStepSeconds)));
        !w)
      return std::unexpected(std::move(w.error()));
  }
  return {};
}

Result<void> hand_back_to_builtin_agent(const AppState& state, const ConversationRecord& conversation,
                                        std::string_view agent_id) {
  ChannelCache cache;
  auto people = load_participants(state, conversation, cache);
  if (!people) return std::unexpected(std::move(people.error()));
  if (!people->stored) return {};
  auto& people_store = *state.stores.conversation_people;
  const events::EventStamper stamper{state.clock, state.ids};
  const Timestamp now = state.clock->now();
  const auto find = [&](std::string_view key) -> const ParticipantRecord* {
    for (const auto& p : people->participants)
      if (participant_key(p) == key) return &p;
    return nullptr;
  };

  const std::string leaving = "agent:" + std::string(agent_id);
  if (const auto* p = find(leaving); p && p->state == ParticipantState::Active) {
    events::ConversationParticipantRemoved message;
    message.conversation_id = conversation.id;
    message.participant_key = leaving;
    const OutboxEvent event = conversation_event(stamper, std::nullopt, event_scope(conversation),
                                                 events::Payload::conversation_participant_removed(std::move(message)));
    if (auto w = from_store(people_store.set_participant_state(conversation.organisation_id, conversation.id, leaving,
                                                           ParticipantState::Removed, now, std::span(&event, 1)));
        !w)
      return std::unexpected(std::move(w.error()));
  }

  const std::string builtin = "agent:" + std::string(kBuiltinAgentId);
  const ParticipantRecord* rux = find(builtin);
  if (rux && rux->state == ParticipantState::Active) return {};
  events::ConversationParticipantAdded message;
  message.conversation_id = conversation.id;
  message.participant_key = builtin;
  const OutboxEvent event = conversation_event(stamper, std::nullopt, event_scope(conversation),
                                               events::Payload::conversation_participant_added(std::move(message)));
  if (rux) {
    auto set = from_store(people_store.set_participant_state(conversation.organisation_id, conversation.id, builtin,
                                                         ParticipantState::Active, now, std::span(&event, 1)));
    if (!set) return std::unexpected(std::move(set.error()));
    return {};
  }
  const ParticipantRecord added =
      new_participant_record(conversation.organisation_id, conversation.id, conversation.workspace_id.value_or(""),
                             ParticipantType::Agent, std::string(kBuiltinAgentId), std::nullopt, now);
  return from_store(people_store.put_participants(std::span(&added, 1), std::span(&event, 1)));
}

}  // namespace rux
