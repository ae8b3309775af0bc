#include "core/domain/conversations/invitations.hpp"

#include <algorithm>
#include <limits>
#include <set>

#include <boost/json.hpp>

#include "core/app_state.hpp"
#include "core/domain/conversations/access.hpp"
#include "core/domain/conversations/branches.hpp"
#include "core/domain/conversations/list.hpp"
#include "core/domain/conversations/post.hpp"
#include "core/domain/conversations/start.hpp"
#include "core/domain/conversations/store_answers.hpp"
#include "core/domain/release_gate/release_gate.hpp"
#include "core/domain/spaces/space_access.hpp"
#include "core/events/record_events.hpp"
#include "core/identity/principal.hpp"
#include "core/jobs/job_queue.hpp"
#include "core/store/conversation_people_store.hpp"
#include "core/store/conversation_store.hpp"
#include "core/store/conversation_ux_store.hpp"
#include "core/store/job_store.hpp"
#include "core/store/stores.hpp"
#include "proto/event_messages.hpp"

namespace rux {

using conversations_detail::from_store;

AppError conversation_people_closed() { return AppError::not_found("conversation people"); }
AppError not_a_participant() { return AppError::make(403, "not_a_participant", "join this conversation first"); }

namespace {

Result<void> gate_open(const AppState& state) {
  auto gate = release_gate_status(state);
  if (!gate) return std::unexpected(std::move(gate.error()));
  if (!*gate) return std::unexpected(conversation_people_closed());
  return {};
}

std::string own_key(const Principal& caller) { return "user:" + caller.user_id(); }

std::vector<std::string> active_keys(const ConversationPeople& people) {
  std::vector<std::string> keys;
  for (const ParticipantRecord& p : people.participants)
    if (p.state == ParticipantState::Active) keys.push_back(participant_key(p));
  return keys;
}

Result<ConversationPeople> people_of(const AppState& state, const ConversationRecord& conversation) {
  ChannelCache cache;
  return load_participants(state, conversation, cache);
}

// A system message with its notice, appended to the conversation.
Result<void> post_notice(const AppState& state, ConversationRecord& conversation, SystemNotice notice) {
  ChatMessage message;
  message.id = state.ids->next().to_string();
  message.role = ChatRole::System;
  message.created_at = state.clock->now();
  message.notice = std::move(notice);
  auto stored = store_chat_message(state, conversation, message, "[]");
  if (!stored) return std::unexpected(std::move(stored.error()));
  return {};
}

ActorRef person(const Principal& caller) { return ActorRef{ActorKind::User, caller.user_id()}; }

// A reader of a shared thread or of a channel's thread joins by inviting themself.
bool may_join_by_acting(const Principal& caller, const ConversationPeople& people) {
  if (is_active_user_participant(people.participants, caller.user_id())) return false;
  if (!person_may_read(people, caller.user_id())) return false;
  if (people.visibility == VisibilityClass::Shared) return true;
  if (people.visibility != VisibilityClass::Channel || !people.channel_readers) return false;
  const ChannelReaders& channel = *people.channel_readers;
  if (channel.archived) return false;
  return channel.membership == ChannelMembership::Open || channel.members.contains(caller.user_id());
}

// The messages of every version: the live line, then each put-aside version's tail.
void collect_tail_messages(const std::vector<ForkRecord>& forks, std::vector<StoredMessage>& out, int depth) {
  if (depth > kMaxForkTailDepth) return;
  for (const ForkRecord& fork : forks) {
    if (!fork.tail) continue;
    auto tail = read_fork_tail(*fork.tail);
    if (!tail) continue;
    out.insert(out.end(), tail->messages.begin(), tail->messages.end());
    collect_tail_messages(tail->forks, out, depth + 1);
  }
}

std::uint32_t clamp_count(std::size_t n) {
  return n > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                       : static_cast<std::uint32_t>(n);
}

// Adds (or brings back) the keys as active participants with their events, then the
// notice: `invited` naming them, or `joined` for a self-join.
Result<void> add_participants(const AppState& state, const Principal& caller, ConversationRecord& conversation,
                              const ConversationPeople& people, const std::vector<std::string>& keys, bool self_join) {
  const Timestamp now = state.clock->now();
  const events::EventStamper stamper{state.clock, state.ids};
  std::vector<ParticipantRecord> records;
  std::vector<OutboxEvent> added_events;
  if (!people.stored) records = people.participants;  // written once with the new ones
  for (const std::string& key : keys) {
    const auto parsed = parse_participant_key(key);
    if (!parsed) continue;
    ParticipantRecord record = new_participant_record(conversation.organisation_id, conversation.id,
                                                      conversation.workspace_id.value_or(""), parsed->type, parsed->id,
                                                      self_join ? std::nullopt : std::optional(caller.user_id()), now);
    for (const ParticipantRecord& earlier : people.participants)
      if (participant_key(earlier) == key) {
        const std::optional<std::string> added_by = record.added_by;
        record = earlier;
        record.added_by = added_by;
        record.state = ParticipantState::Active;
        record.updated_at = now;
      }
    std::erase_if(records, [&](const ParticipantRecord& r) { return participant_key(r) == key; });
    records.push_back(std::move(record));
    events::ConversationParticipantAdded added;
    added.conversation_id = conversation.id;
    added.participant_key = key;
    added.by = caller.user_id();
    added_events.push_back(conversation_event(stamper, caller.user_id(), conversation_event_scope(conversation),
                                              events::Payload::conversation_participant_added(std::move(added))));
  }
  if (auto w = from_store(state.stores.conversation_people->put_participants(records, added_events)); !w)
    return std::unexpected(std::move(w.error()));
  SystemNotice notice;
  notice.kind = self_join ? SystemNoticeKind::Joined : SystemNoticeKind::Invited;
  notice.actor = person(caller);
  if (!self_join) notice.participants = keys;
  if (auto posted = post_notice(state, conversation, std::move(notice)); !posted) return posted;
  return save_participants(state, conversation);
}

bool is_agent_turn_job(const JobRecord& job) {
  return job.job_type == "agent.turn" || job.job_type == "agent.workspace_turn";
}

}  // namespace

Result<void> require_inviter(const AppState& state, const Principal& caller, const ConversationRecord& conversation) {
  if (!conversation.workspace_id) return {};
  auto stored = from_store(state.stores.conversation_people->get_space_conversation_settings(
      conversation.organisation_id, *conversation.workspace_id));
  if (!stored) return std::unexpected(std::move(stored.error()));
  if (!*stored || (*stored)->invites != InvitePolicy::Creator) return {};
  const ActorRef creator = conversation_creator(conversation);
  if (creator.type == ActorKind::User && creator.id == caller.user_id()) return {};
  return std::unexpected(AppError::make(403, "invites_creator_only",
                                        "in this space only a conversation's creator invites and moves it to a channel"));
}

Result<ConversationForPeople> load_readable_people(const AppState& state, const Principal& caller,
                                                   std::string_view organisation_id, std::string_view workspace_id,
                                                   std::string_view conversation_id) {
  if (auto same = ensure_organisation_match(caller, organisation_id); !same)
    return std::unexpected(std::move(same.error()));
  auto conversation = load_readable_conversation(state, caller, workspace_id, conversation_id);
  if (!conversation) return std::unexpected(std::move(conversation.error()));
  auto people = people_of(state, *conversation);
  if (!people) return std::unexpected(std::move(people.error()));
  return ConversationForPeople{std::move(*conversation), std::move(*people)};
}

Result<ConversationForPeople> load_conversation_for_people(const AppState& state, const Principal& caller,
                                                           std::string_view organisation_id,
                                                           std::string_view workspace_id,
                                                           std::string_view conversation_id) {
  if (auto open = gate_open(state); !open) return std::unexpected(std::move(open.error()));
  if (auto people_reach = api_keys_never_reach_people_check(caller); !people_reach)
    return std::unexpected(std::move(people_reach.error()));
  auto loaded = load_readable_people(state, caller, organisation_id, workspace_id, conversation_id);
  if (!loaded) return loaded;
  if (auto access = authorize_workspace(state, caller, organisation_id, workspace_id, WorkspaceAction::Converse);
      !access)
    return std::unexpected(std::move(access.error()));
  return loaded;
}

ParticipantList participant_list(const ConversationPeople& people) {
  ParticipantList list;
  for (const ParticipantRecord& p : people.participants)
    list.items.push_back(ParticipantView{participant_key(p), p.participant_type, p.id, p.state, p.added_by, p.joined_at});
  return list;
}

Result<ParticipantList> list_conversation_participants(const AppState& state, const Principal& caller,
                                                       std::string_view organisation_id, std::string_view workspace_id,
                                                       std::string_view conversation_id) {
  if (auto open = gate_open(state); !open) return std::unexpected(std::move(open.error()));
  auto loaded = load_readable_people(state, caller, organisation_id, workspace_id, conversation_id);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  return participant_list(loaded->people);
}

Result<void> remove_participant_queue_entries(const AppState& state, const ConversationRecord& conversation,
                                              std::optional<std::string_view> user_id,
                                              std::optional<std::string_view> agent_id) {
  auto queue = from_store(state.stores.conversation_ux->list_queue(conversation.organisation_id, conversation.id));
  if (!queue) return std::unexpected(std::move(queue.error()));
  const events::EventStamper stamper{state.clock, state.ids};
  for (const QueuedMessageRecord& entry : queue->entries) {
    bool theirs = false;
    if (user_id) {
      theirs = entry.author_id == *user_id;
    } else if (agent_id) {
      theirs = !entry.turn_agents.empty() ? entry.turn_agents.front() == *agent_id : conversation.agent_id == *agent_id;
    }
    if (!theirs) continue;
    events::QueuedMessageRemoved removed;
    removed.conversation_id = conversation.id;
    removed.queued_message_id = entry.id;
    const OutboxEvent event =
        conversation_event(stamper, user_id ? std::optional(*user_id) : std::nullopt, conversation_event_scope(conversation),
                           events::Payload::conversation_queued_message_removed(std::move(removed)));
    if (auto w = from_store(state.stores.conversation_ux->remove_queued_message(
            conversation.organisation_id, conversation.id, entry.id, std::span(&event, 1)));
        !w)
      return std::unexpected(std::move(w.error()));
  }
  return {};
}

Result<void> remove_conversation_participant(const AppState& state, const Principal& caller,
                                             std::string_view organisation_id, std::string_view workspace_id,
                                             std::string_view conversation_id, std::string_view key) {
  // 1-3.
  if (auto open = gate_open(state); !open) return std::unexpected(std::move(open.error()));
  if (auto people_reach = api_keys_never_reach_people_check(caller); !people_reach)
    return std::unexpected(std::move(people_reach.error()));
  const auto parsed = parse_participant_key(key);
  if (!parsed) return std::unexpected(invalid_participant_key_error(boost::json::serialize(boost::json::string(key))));
  // 4-5.
  auto loaded = load_readable_people(state, caller, organisation_id, workspace_id, conversation_id);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  ConversationRecord* conversation = &loaded->conversation;
  ConversationPeople* people = &loaded->people;
  const auto found = std::find_if(people->participants.begin(), people->participants.end(), [&](const ParticipantRecord& p) {
    return p.state == ParticipantState::Active && participant_key(p) == key;
  });
  if (found == people->participants.end()) return std::unexpected(AppError::not_found("participant"));

  // 6.
  const bool leaving = parsed->type == ParticipantType::User && parsed->id == caller.user_id();
  if (!leaving) {
    if (people->visibility == VisibilityClass::Channel && people->channel_readers && people->channel_readers->archived)
      return std::unexpected(AppError::make(409, "channel_archived", "this channel is archived and read-only"));
    if (auto access = authorize_workspace(state, caller, organisation_id, workspace_id, WorkspaceAction::Converse);
        !access)
      return std::unexpected(std::move(access.error()));
    if (parsed->type == ParticipantType::Agent) {
      if (!is_active_user_participant(people->participants, caller.user_id()))
        return std::unexpected(not_a_participant());
    } else {
      auto admin = authorize_workspace(state, caller, organisation_id, workspace_id, WorkspaceAction::Manage);
      if (!admin && admin.error().status >= 500) return std::unexpected(std::move(admin.error()));
      const bool open_thread =
          people->visibility == VisibilityClass::Shared ||
          (people->visibility == VisibilityClass::Channel && people->channel_readers &&
           people->channel_readers->membership == ChannelMembership::Open);
      if (!admin || !open_thread)
        return std::unexpected(AppError::make(403, "cannot_remove_person",
                                              "people leave a conversation themselves; nobody removes them"));
    }
  }

  // 7-8.
  if (!people->stored) {
    if (auto w = from_store(state.stores.conversation_people->insert_missing_participants(people->participants)); !w)
      return std::unexpected(std::move(w.error()));
  }
  const events::EventStamper stamper{state.clock, state.ids};
  OutboxEvent event;
  if (leaving) {
    events::ConversationParticipantLeft left;
    left.conversation_id = conversation->id;
    left.participant_key = std::string(key);
    event = conversation_event(stamper, caller.user_id(), conversation_event_scope(*conversation),
                               events::Payload::conversation_participant_left(std::move(left)));
  } else {
    events::ConversationParticipantRemoved removed;
    removed.conversation_id = conversation->id;
    removed.participant_key = std::string(key);
    removed.by = caller.user_id();
    event = conversation_event(stamper, caller.user_id(), conversation_event_scope(*conversation),
                               events::Payload::conversation_participant_removed(std::move(removed)));
  }
  if (auto w = from_store(state.stores.conversation_people->set_participant_state(
          organisation_id, conversation->id, key, leaving ? ParticipantState::Left : ParticipantState::Removed,
          state.clock->now(), std::span(&event, 1)));
      !w)
    return std::unexpected(std::move(w.error()));

  // 9.
  if (leaving) {
    if (auto tidied = remove_participant_queue_entries(state, *conversation, caller.user_id(), std::nullopt); !tidied)
      return tidied;
    if (state.job_queue) {
      auto jobs = from_store(state.job_queue->store()->list_resource_jobs(conversation->id, 200));
      if (!jobs) return std::unexpected(std::move(jobs.error()));
      for (const JobRecord& job : *jobs) {
        if (!is_agent_turn_job(job) || job.created_by != caller.user_id()) continue;
        if (job.status != JobStatus::Queued && job.status != JobStatus::Running) continue;
        if (!state.job_queue->cancel_job(job.id))
          return std::unexpected(AppError::make(503, "unavailable", "the job queue is unavailable right now"));
      }
    }
  } else if (parsed->type == ParticipantType::Agent) {
    if (auto tidied = remove_participant_queue_entries(state, *conversation, std::nullopt, parsed->id); !tidied)
      return tidied;
  }

  // 10-11.
  SystemNotice notice;
  notice.kind = leaving ? SystemNoticeKind::Left : SystemNoticeKind::Removed;
  notice.actor = person(caller);
  if (!leaving) notice.participants = {std::string(key)};
  if (auto posted = post_notice(state, *conversation, std::move(notice)); !posted) return posted;
  return save_participants(state, *conversation);
}

Result<InvitePreview> preview_conversation_invite(const AppState& state, const Principal& caller,
                                                  std::string_view organisation_id, std::string_view workspace_id,
                                                  std::string_view conversation_id, const InviteParticipants& body) {
  auto loaded = load_conversation_for_people(state, caller, organisation_id, workspace_id, conversation_id);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  if (!is_active_user_participant(loaded->people.participants, caller.user_id()))
    return std::unexpected(not_a_participant());
  if (auto inviter = require_inviter(state, caller, loaded->conversation); !inviter)
    return std::unexpected(std::move(inviter.error()));
  auto keys = parse_participant_list(body.participants);
  if (!keys) return std::unexpected(std::move(keys.error()));
  if (auto members = ensure_conversation_participant(state, organisation_id, workspace_id, *keys); !members)
    return std::unexpected(std::move(members.error()));

  auto versions = load_branches(state, organisation_id, conversation_id);
  if (!versions) return std::unexpected(std::move(versions.error()));
  std::vector<StoredMessage> rows = versions->messages;
  collect_tail_messages(versions->forks, rows, 1);

  InvitePreview preview;
  std::set<std::string, std::less<>> seen;
  std::set<std::string, std::less<>> files;
  std::size_t messages = 0;
  std::size_t agent_results = 0;
  for (const StoredMessage& row : rows) {
    if (!seen.insert(row.id).second) continue;
    auto message = ChatMessage::deserialize(row.chat_json);
    if (!message || message->role == ChatRole::System || message->deleted_at) continue;
    ++messages;
    if (message->role == ChatRole::Assistant) ++agent_results;
    for (const ChatAttachment& a : message->attachments) files.insert(a.file_id);
    for (const FileRef& f : message->file_links) files.insert(f.file_id);
  }
  preview.messages = clamp_count(messages);
  preview.agent_results = clamp_count(agent_results);
  preview.linked_files = clamp_count(files.size());
  preview.participants = active_keys(loaded->people);
  std::erase(preview.participants, own_key(caller));
  return preview;
}

Result<ParticipantList> invite_conversation_participants(const AppState& state, const Principal& caller,
                                                         std::string_view organisation_id,
                                                         std::string_view workspace_id,
                                                         std::string_view conversation_id,
                                                         const InviteParticipants& body) {
  // 1-3.
  auto loaded = load_conversation_for_people(state, caller, organisation_id, workspace_id, conversation_id);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  ConversationPeople& people = loaded->people;
  if (people.visibility == VisibilityClass::Channel && people.channel_readers && people.channel_readers->archived)
    return std::unexpected(AppError::make(409, "channel_archived", "this channel is archived and read-only"));
  auto keys = parse_participant_list(body.participants);
  if (!keys) return std::unexpected(std::move(keys.error()));
  if (keys->empty())
    return std::unexpected(AppError::validation("participants", "required", "participants must not be empty"));

  // 4.
  const std::string self = own_key(caller);
  const bool only_self = keys->size() == 1 && keys->front() == self;
  if (only_self && may_join_by_acting(caller, people)) {
    if (auto added = add_participants(state, caller, loaded->conversation, people, *keys, true); !added)
      return std::unexpected(std::move(added.error()));
  } else {
    // 5-6.
    if (!is_active_user_participant(people.participants, caller.user_id())) {
      if (only_self && people.visibility == VisibilityClass::Channel && people.channel_readers &&
          people.channel_readers->membership == ChannelMembership::Open)
        return std::unexpected(AppError::make(403, "not_a_channel_member", "join the channel to post in it"));
      return std::unexpected(not_a_participant());
    }
    if (auto inviter = require_inviter(state, caller, loaded->conversation); !inviter)
      return std::unexpected(std::move(inviter.error()));
    // 7.
    const std::vector<std::string> taken = active_keys(people);
    std::erase_if(*keys, [&](const std::string& k) { return std::find(taken.begin(), taken.end(), k) != taken.end(); });
    if (keys->empty()) return participant_list(people);
    // 8-10.
    if (auto members = ensure_conversation_participant(state, organisation_id, workspace_id, *keys); !members)
      return std::unexpected(std::move(members.error()));
    if (people.visibility == VisibilityClass::Channel && people.channel_readers) {
      for (const std::string& k : *keys) {
        const auto user = user_id_from_key(k);
        if (user && people.channel_readers->membership != ChannelMembership::Open &&
            !people.channel_readers->members.contains(*user))
          return std::unexpected(
              AppError::make(422, "not_a_channel_member", k + " is not a member of this channel"));
      }
    }
    const bool any_agent = std::any_of(keys->begin(), keys->end(), [](const std::string& k) { return k.starts_with("agent:"); });
    if (people.visibility == VisibilityClass::Private && any_agent) {
      auto stored = from_store(state.stores.conversation_people->get_space_conversation_settings(organisation_id, workspace_id));
      if (!stored) return std::unexpected(std::move(stored.error()));
      if (*stored && (*stored)->agent_conversations == AgentConversations::Shared)
        return std::unexpected(AppError::make(409, "share_required",
                                              "in this space conversations with an agent are in a channel; move this "
                                              "conversation to one before adding an agent"));
    }
    // 11.
    if (auto added = add_participants(state, caller, loaded->conversation, people, *keys, false); !added)
      return std::unexpected(std::move(added.error()));
  }
  // 12.
  auto after = people_of(state, loaded->conversation);
  if (!after) return std::unexpected(std::move(after.error()));
  return participant_list(*after);
}

Result<ConversationView> start_conversation_instead(const AppState& state, const Principal& caller,
                                                    std::string_view organisation_id, std::string_view workspace_id,
                                                    std::string_view conversation_id,
                                                    const InviteParticipants& body) {
  auto loaded = load_conversation_for_people(state, caller, organisation_id, workspace_id, conversation_id);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  if (!is_active_user_participant(loaded->people.participants, caller.user_id()))
    return std::unexpected(not_a_participant());
  std::vector<std::string> listed = active_keys(loaded->people);
  std::erase(listed, own_key(caller));
  auto keys = parse_participant_list(body.participants);
  if (!keys) return std::unexpected(std::move(keys.error()));
  for (std::string& k : *keys)
    if (std::find(listed.begin(), listed.end(), k) == listed.end()) listed.push_back(std::move(k));

  CreateConversation create;
  create.participants = std::move(listed);
  auto started = start_conversation(state, caller, organisation_id, workspace_id, std::move(create));
  if (!started) return std::unexpected(std::move(started.error()));
  auto record = from_store(state.stores.conversations->get_conversation(organisation_id, started->id));
  if (!record) return std::unexpected(std::move(record.error()));
  if (!*record) return std::unexpected(conversation_not_found());
  ConversationRecord conversation = std::move(**record);

  SystemNotice notice;
  notice.kind = SystemNoticeKind::StartedFrom;
  notice.actor = person(caller);
  notice.conversation_id = std::string(conversation_id);
  if (auto posted = post_notice(state, conversation, std::move(notice)); !posted)
    return std::unexpected(std::move(posted.error()));

  auto people = people_of(state, conversation);
  if (!people) return std::unexpected(std::move(people.error()));
  std::vector<ConversationView> views{conversation_view_for(caller, conversation, *people)};
  if (auto titled = conversation_preview(state, organisation_id, views); !titled)
    return std::unexpected(std::move(titled.error()));
  return std::move(views.front());
}

}  // namespace rux

