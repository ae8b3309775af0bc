#include "core/domain/conversations/prepare_post.hpp"

#include <algorithm>
#include <set>

#include "core/app_state.hpp"
#include "core/domain/conversations/access.hpp"
#include "core/domain/conversations/join.hpp"
#include "core/domain/conversations/mentions.hpp"
#include "core/domain/conversations/post.hpp"
#include "core/domain/conversations/route_mentions.hpp"
#include "core/domain/conversations/turn_agent.hpp"
#include "core/domain/spaces/space_access.hpp"
#include "core/events/record_events.hpp"
#include "core/identity/principal.hpp"
#include "core/store/conversation_people_store.hpp"
#include "core/store/conversation_store.hpp"
#include "core/store/store_error.hpp"
#include "proto/event_messages.hpp"

namespace rux::conversations {
namespace {

template <typename T>
Result<T> failed(store::StoreError e) {
  return std::unexpected(store::store_error_to_app_error(std::move(e)));
}

bool contains(const std::vector<std::string>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

bool is_space_agent_key(std::string_view key) {
  const auto parsed = parse_participant_key(key);
  return parsed && parsed->type == ParticipantType::Agent && parsed->id != kBuiltinAgentId;
}

bool is_agent_key(std::string_view key) {
  const auto parsed = parse_participant_key(key);
  return parsed && parsed->type == ParticipantType::Agent;
}

std::vector<std::string> active_keys(const ConversationPeople& people) {
  std::vector<std::string> keys;
  for (const auto& p : people.participants)
    if (p.state == ParticipantState::Active) keys.push_back(participant_key(p));
  return keys;
}

Result<ConversationPeople> reload(const AppState& state, const ConversationRecord& conversation) {
  ChannelCache cache;
  return load_participants(state, conversation, cache);
}

OutboxEvent participant_event(const AppState& state, const Principal& principal, const ConversationRecord& c,
                              std::string key, bool added) {
  const events::EventStamper stamper{state.clock, state.ids};
  std::optional<std::string_view> actor;
  if (!is_key_principal(principal)) actor = principal.user_id();
  if (added) {
    events::ConversationParticipantAdded message;
    message.conversation_id = c.id;
    message.participant_key = std::move(key);
    return conversation_event(stamper, actor, conversation_event_scope(c),
                              events::Payload::conversation_participant_added(std::move(message)));
  }
  events::ConversationParticipantRemoved message;
  message.conversation_id = c.id;
  message.participant_key = std::move(key);
  return conversation_event(stamper, actor, conversation_event_scope(c),
                            events::Payload::conversation_participant_removed(std::move(message)));
}

Result<void> store_implicit(const AppState& state, const ConversationRecord& conversation,
                            const ConversationPeople& people) {
  if (people.stored) return {};
  auto w = state.stores.conversation_people->insert_missing_participants(synthesize_participants(conversation));
  if (!w) return failed<void>(std::move(w.error()));
  return {};
}

// A space agent chosen in a chat that has not begun, held by the poster and the
// assistant alone, takes the assistant's place.
Result<void> admit_chat_agent(const AppState& state, const Principal& principal, const ConversationRecord& c,
                              const ConversationPeople& people, const std::string& agent) {
  const std::string key = "agent:" + agent;
  if (auto ok = ensure_conversation_participant(state, c.organisation_id, c.workspace_id.value_or(""), {key}); !ok)
    return ok;
  if (auto s = store_implicit(state, c, people); !s) return s;
  const ParticipantRecord record = new_participant_record(c.organisation_id, c.id, c.workspace_id.value_or(""),
                                                          ParticipantType::Agent, agent, std::nullopt,
                                                          state.clock->now());
  const OutboxEvent added = participant_event(state, principal, c, key, true);
  auto& people_store = *state.stores.conversation_people;
  if (auto w = people_store.put_participants(std::span(&record, 1), std::span(&added, 1)); !w)
    return failed<void>(std::move(w.error()));
  const std::string builtin = "agent:" + std::string(kBuiltinAgentId);
  const OutboxEvent removed = participant_event(state, principal, c, builtin, false);
  if (auto w = people_store.set_participant_state(c.organisation_id, c.id, builtin, ParticipantState::Removed,
                                                  state.clock->now(), std::span(&removed, 1));
      !w)
    return failed<void>(std::move(w.error()));
  return {};
}

// The author of the quoted message when it is an agent's live message.
Result<std::optional<std::string>> quoted_agent(const AppState& state, const ConversationRecord& c,
                                                std::string_view message_id) {
  auto messages = state.stores.conversations->list_messages(c.organisation_id, c.id);
  if (!messages) return failed<std::optional<std::string>>(std::move(messages.error()));
  for (const auto& row : *messages) {
    if (row.id != message_id) continue;
    auto message = ChatMessage::deserialize(row.chat_json);
    if (!message || message->deleted_at || message->role == ChatRole::System) return std::optional<std::string>{};
    if (!message->author || message->author->type != ActorKind::Agent) return std::optional<std::string>{};
    return std::optional("agent:" + message->author->id);
  }
  return std::optional<std::string>{};
}

// The agent of a thread no message has reached yet, started by a person: the first
// active agent that nobody added.
std::optional<std::string> thread_agent_of(const ConversationRecord& c, const ConversationPeople& people) {
  if (c.message_count > 0 || people.creator.type != ActorKind::User) return std::nullopt;
  for (const auto& p : people.participants)
    if (p.participant_type == ParticipantType::Agent && p.state == ParticipantState::Active && !p.added_by)
      return p.id;
  return std::nullopt;
}

// Each key an active participant: a stored record is reused as it is, only made active.
Result<void> add_agents(const AppState& state, const Principal& principal, const ConversationRecord& c,
                        const ConversationPeople& people, const std::vector<std::string>& keys) {
  if (keys.empty()) return {};
  const Timestamp now = state.clock->now();
  std::vector<ParticipantRecord> records;
  std::vector<OutboxEvent> events;
  for (const auto& key : keys) {
    const auto parsed = parse_participant_key(key);
    if (!parsed) continue;
    const auto existing = std::find_if(people.participants.begin(), people.participants.end(),
                                       [&](const ParticipantRecord& p) { return participant_key(p) == key; });
    if (existing != people.participants.end() && people.stored) {
      ParticipantRecord record = *existing;
      record.state = ParticipantState::Active;
      record.updated_at = now;
      records.push_back(std::move(record));
    } else {
      records.push_back(new_participant_record(c.organisation_id, c.id, c.workspace_id.value_or(""), parsed->type,
                                               parsed->id, principal.user_id(), now));
    }
    events.push_back(participant_event(state, principal, c, key, true));
  }
  if (auto s = store_implicit(state, c, people); !s) return s;
  if (auto w = state.stores.conversation_people->put_participants(records, events); !w)
    return failed<void>(std::move(w.error()));
  return {};
}

}  // namespace

Result<PreparedPost> prepare_post(const AppState& state, const Principal& principal, const PostInput& in) {
  auto conversation = load_readable_conversation(state, principal, in.workspace_id, in.conversation_id);
  if (!conversation) return std::unexpected(std::move(conversation.error()));
  ConversationRecord& c = *conversation;
  auto access = authorize_workspace(state, principal, in.organisation_id, in.workspace_id, WorkspaceAction::Converse);
  if (!access) return std::unexpected(std::move(access.error()));
  auto people = reload(state, c);
  if (!people) return std::unexpected(std::move(people.error()));

  // The right to post, or to join by posting.
  const bool joins = may_self_join(principal, *people);
  if (!joins && !is_posting_participant(principal, *people))
    return std::unexpected(require_participant_to_post(principal, *people));
  if (people->channel_readers && people->channel_readers->archived) return std::unexpected(channel_archived_error());

  PreparedPost out;
  const std::optional<std::string> agent_before = c.agent_id;
  auto chosen = resolve_post_agent(state, in.requested_agent, c);
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  out.agent = chosen->agent;
  out.agent_fell_back = chosen->agent_fell_back;
  if (agent_before && !c.agent_id) {
    people = reload(state, c);
    if (!people) return std::unexpected(std::move(people.error()));
  }

  if (out.agent && *out.agent != kBuiltinAgentId && c.message_count == 0 && !c.agent_id) {
    std::vector<std::string> keys = active_keys(*people);
    std::sort(keys.begin(), keys.end());
    std::vector<std::string> pair{"agent:" + std::string(kBuiltinAgentId), "user:" + principal.user_id()};
    std::sort(pair.begin(), pair.end());
    if (!is_key_principal(principal) && keys == pair) {
      if (auto admitted = admit_chat_agent(state, principal, c, *people, *out.agent); !admitted)
        return std::unexpected(std::move(admitted.error()));
      people = reload(state, c);
      if (!people) return std::unexpected(std::move(people.error()));
    }
  }

  std::vector<std::string> participant_keys = active_keys(*people);
  if (joins) participant_keys.push_back("user:" + principal.user_id());

  std::vector<std::string> mentions = extract_mentions(in.text);
  std::optional<std::string> quote_agent;
  const bool mentions_agent = std::any_of(mentions.begin(), mentions.end(), is_agent_key);
  if (!mentions_agent && in.quoted_message_id) {
    auto quoted = quoted_agent(state, c, *in.quoted_message_id);
    if (!quoted) return std::unexpected(std::move(quoted.error()));
    if (*quoted && contains(participant_keys, **quoted)) quote_agent = std::move(*quoted);
  }

  std::vector<std::string> addressed;
  for (const auto& key : mentions)
    if (contains(participant_keys, key) && is_space_agent_key(key) && !contains(addressed, key)) addressed.push_back(key);
  if (quote_agent && is_space_agent_key(*quote_agent) && !contains(addressed, *quote_agent))
    addressed.push_back(*quote_agent);
  if (!addressed.empty()) {
    auto offered = offered_space_agents(state, in.organisation_id, in.workspace_id);
    if (!offered) return std::unexpected(std::move(offered.error()));
    for (const auto& key : addressed)
      if (!contains(*offered, key.substr(std::string_view("agent:").size()))) out.disabled_agents.push_back(key);
  }

  if (is_key_principal(principal) && std::any_of(mentions.begin(), mentions.end(), [](const std::string& key) {
        return key.starts_with("user:");
      }))
    return std::unexpected(api_keys_never_reach_people_check(principal).error());
  std::vector<std::string> to_check;
  for (const auto& key : mentions)
    if (!contains(out.disabled_agents, key)) to_check.push_back(key);
  if (auto ok = ensure_conversation_participant(state, in.organisation_id, in.workspace_id, to_check); !ok)
    return std::unexpected(std::move(ok.error()));

  std::optional<std::string> thread_agent;
  std::vector<std::string> agents_to_add;
  if (people->visibility == VisibilityClass::Channel) {
    thread_agent = thread_agent_of(c, *people);
    const auto& readers = people->channel_readers;
    if (!thread_agent && readers && readers->default_agent) {
      const std::string default_key = "agent:" + *readers->default_agent;
      if (ensure_conversation_participant(state, in.organisation_id, in.workspace_id, {default_key})) {
        std::vector<std::string> rewritten;
        for (const auto& key : mentions) {
          const std::string& now = key == "agent:" + std::string(kBuiltinAgentId) ? default_key : key;
          if (!contains(rewritten, now)) rewritten.push_back(now);
        }
        mentions = std::move(rewritten);
      }
    }
    std::set<std::string> adding;
    if (thread_agent) adding.insert("agent:" + *thread_agent);
    for (const auto& key : mentions)
      if (is_agent_key(key) && !contains(participant_keys, key) && !contains(out.disabled_agents, key))
        adding.insert(key);
    agents_to_add.assign(adding.begin(), adding.end());
    for (const auto& key : agents_to_add)
      if (!contains(participant_keys, key)) participant_keys.push_back(key);
  }

  MentionRoutingInput routing{.author = ActorRef{is_key_principal(principal) ? ActorKind::ServiceIdentity
                                                                            : ActorKind::User,
                                                principal.user_id()},
                              .participant_keys = participant_keys,
                              .mentions = mentions,
                              .visibility = people->visibility,
                              .creator = people->creator,
                              .quote_agent = quote_agent,
                              .thread_agent = thread_agent,
                              .open_channel = false,
                              .channel_members = {}};
  if (const auto& readers = people->channel_readers) {
    if (readers->membership == ChannelMembership::Open)
      routing.open_channel = true;
    else
      routing.channel_members.assign(readers->members.begin(), readers->members.end());
  }
  MentionRouting routed = route_mentions(routing);
  if (!routed.missing_participants.empty())
    return std::unexpected(invite_required_error(routed.missing_participants));

  if (joins) {
    auto joined = join_conversation(state, principal, c);
    if (!joined) return std::unexpected(std::move(joined.error()));
    people = reload(state, c);
    if (!people) return std::unexpected(std::move(people.error()));
  }
  if (auto added = add_agents(state, principal, c, *people, agents_to_add); !added)
    return std::unexpected(std::move(added.error()));

  for (auto& agent : routed.answering_agents)
    if (!contains(out.disabled_agents, "agent:" + agent)) out.turn_agents.push_back(std::move(agent));
  out.mentions = std::move(mentions);
  out.mentioned_people = std::move(routed.mentioned_people);
  return out;
}

Result<void> require_turn_agents(const PreparedPost& prepared) {
  if (!prepared.turn_agents.empty()) return {};
  return std::unexpected(
      AppError::make(409, "starts_no_turn",
                     "no agent answers this message (agents answer when @mentioned here): post it with sendAgentMessage"));
}

Result<std::optional<ChatMessage>> append_disabled_agents_notice(const AppState& state,
                                                                 ConversationRecord& conversation,
                                                                 const std::vector<std::string>& agents) {
  if (agents.empty()) return std::optional<ChatMessage>{};
  SystemNotice disabled;
  disabled.kind = SystemNoticeKind::AgentDisabled;
  disabled.participants = normalise_participant_refs(agents);
  ChatMessage notice = new_system_notice_message(state, std::move(disabled));
  if (auto stored = store_chat_message(state, conversation, notice, "[]"); !stored)
    return std::unexpected(std::move(stored.error()));
  return std::optional(std::move(notice));
}

Result<std::optional<ChatMessage>> post_disabled_agents_notice(const AppState& state,
                                                               std::string_view organisation_id,
                                                               std::string_view conversation_id,
                                                               const std::vector<std::string>& disabled_agents) {
  auto found = state.stores.conversations->get_conversation(organisation_id, conversation_id);
  if (!found) return failed<std::optional<ChatMessage>>(std::move(found.error()));
  if (!*found) return std::unexpected(conversation_not_found());
  return append_disabled_agents_notice(state, **found, disabled_agents);
}

}  // namespace rux::conversations
