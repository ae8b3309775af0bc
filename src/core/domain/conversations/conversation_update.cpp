#include "core/domain/conversations/conversation_update.hpp"

#include <algorithm>
#include <limits>
#include <span>
#include <vector>

#include "base/unicode_text.hpp"
#include "base/validators.hpp"
#include "core/app_state.hpp"
#include "core/domain/conversations/access.hpp"
#include "core/domain/conversations/derived_ids.hpp"
#include "core/domain/conversations/detail.hpp"
#include "core/domain/conversations/invitations.hpp"
#include "core/domain/conversations/join.hpp"
#include "core/domain/conversations/list.hpp"
#include "core/domain/conversations/participants.hpp"
#include "core/domain/conversations/post.hpp"
#include "core/domain/conversations/preview.hpp"
#include "core/domain/conversations/read_positions.hpp"
#include "core/domain/conversations/send.hpp"
#include "core/domain/conversations/store_answers.hpp"
#include "core/domain/conversations/text.hpp"
#include "core/domain/organisations/conversation_settings.hpp"
#include "core/domain/release_gate/release_gate.hpp"
#include "core/events/record_events.hpp"
#include "core/identity/principal.hpp"
#include "core/store/channel_store.hpp"
#include "core/store/conversation_people_store.hpp"
#include "core/store/conversation_store.hpp"
#include "core/store/conversation_ux_store.hpp"
#include "proto/event_messages.hpp"
#include "records/channel_records.hpp"
#include "records/chat_message.hpp"

namespace rux::conversations {

using conversations_detail::from_store;

namespace {

AppError not_yet_available() {
  return AppError::make(422, "validation_failed", "sharing, status and assignment aren't available in this organisation yet");
}
AppError one_way() {
  return AppError::make(422, "visibility_one_way", "a private conversation can move into a channel, never back");
}
AppError channel_not_found() { return AppError::make(404, "not_found", "channel not found"); }

// What one call changes, gathered before anything is written.
struct Working {
  std::vector<std::string> changed;  // each once, in the order found
  std::vector<OutboxEvent> events;
  std::vector<SystemNotice> notices;
  ConversationRecord conversation;  // the settable fields with this call's values
  std::optional<ParticipantRecord> participant;  // the caller's, as it will be
  std::optional<std::string> agent_to_ask;

  void change(std::string_view field) {
    if (std::find(changed.begin(), changed.end(), field) == changed.end()) changed.emplace_back(field);
  }
};

events::EventStamper stamper(const AppState& state) { return events::EventStamper{state.clock, state.ids}; }

// The trimmed title when it differs from the stored one as the list shows it.
Result<std::optional<std::string>> new_title(const ConversationRecord& stored, const std::optional<std::string>& title) {
  if (!title) return std::optional<std::string>{};
  auto trimmed = check_required_text_field("title", *title, kMaxTitleChars);
  if (!trimmed) return std::unexpected(std::move(trimmed.error()));
  if (*trimmed == message_preview_text(stored.title, PreviewContext{})) return std::optional<std::string>{};
  return std::optional<std::string>(std::move(*trimmed));
}

// The range check over the body's unsigned position.
Result<std::int64_t> checked_last_read(std::int64_t message_count, std::uint64_t last_read) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return check_last_read(message_count, static_cast<std::int64_t>(std::min(last_read, kMax)));
}

// Whether any member besides `last_read` is given.
bool only_last_read(const UpdateConversation& b) {
  return b.last_read && !b.title && !b.pinned && !b.visibility && !b.channel_id && !b.status && !b.assignee &&
         !b.instruction && !b.notify;
}

Result<ConversationView> view_of(const AppState& state, const Principal& caller, const ConversationRecord& record,
                                 bool people_on) {
  std::vector<ConversationView> views;
  if (people_on) {
    ChannelCache cache;
    auto people = load_participants(state, record, cache);
    if (!people) return std::unexpected(std::move(people.error()));
    views.push_back(conversation_view_for(caller, record, *people));
  } else {
    views.push_back(conversation_view(record));
  }
  if (auto titled = conversation_preview(state, caller.organisation_id(), views); !titled)
    return std::unexpected(std::move(titled.error()));
  return std::move(views.front());
}

// Reads the record again and writes the settable fields of `working` onto it.
Result<ConversationRecord> write_conversation(const AppState& state, const ConversationRecord& settable,
                                              std::vector<OutboxEvent> events, bool all_settable,
                                              const std::vector<std::string>& changed) {
  auto fresh = from_store(state.stores.conversations->get_conversation(settable.organisation_id, settable.id));
  if (!fresh) return std::unexpected(std::move(fresh.error()));
  if (!*fresh) return std::unexpected(conversation_not_found());
  ConversationRecord record = std::move(**fresh);
  const auto has = [&](std::string_view f) { return std::find(changed.begin(), changed.end(), f) != changed.end(); };
  if (all_settable || has("title")) record.title = settable.title;
  if (all_settable || has("pinned")) record.pinned = settable.pinned;
  if (all_settable) {
    record.visibility = settable.visibility;
    record.channel_id = settable.channel_id;
    record.status = settable.status;
    record.assignee = settable.assignee;
    if (!record.created_by) record.created_by = settable.created_by;
  }
  record.updated_at = state.clock->now();
  events::ConversationUpdated updated;
  updated.conversation_id = record.id;
  updated.changed_fields = changed;
  events.push_back(conversation_event(stamper(state), std::nullopt, conversation_event_scope(record),
                                      events::Payload::conversation_updated(std::move(updated))));
  if (auto w = from_store(state.stores.conversation_ux->save_conversation(record, events)); !w)
    return std::unexpected(std::move(w.error()));
  return record;
}

Result<ConversationView> update_with_gate_closed(const AppState& state, const Principal& caller,
                                                 std::string_view organisation_id, std::string_view workspace_id,
                                                 std::string_view conversation_id, const UpdateConversation& body) {
  if (body.last_read || body.visibility || body.channel_id || body.status || body.assignee)
    return std::unexpected(not_yet_available());
  auto loaded = load_writable_conversation(state, caller, organisation_id, workspace_id, conversation_id);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  ConversationRecord settable = *loaded;
  std::vector<std::string> changed;
  auto title = new_title(*loaded, body.title);
  if (!title) return std::unexpected(std::move(title.error()));
  if (*title) {
    settable.title = escape_markdown(**title);
    changed.emplace_back("title");
  }
  if (body.pinned && *body.pinned != loaded->pinned) {
    settable.pinned = *body.pinned;
    changed.emplace_back("pinned");
  }
  if (changed.empty()) return view_of(state, caller, *loaded, false);
  auto written = write_conversation(state, settable, {}, false, changed);
  if (!written) return std::unexpected(std::move(written.error()));
  return view_of(state, caller, *written, false);
}

bool channels_switched_on(const AppState& state) { return state.config && state.config->features.conversations_channels; }

// The checks of a move into `target`; the channel's members when it has a member list.
Result<void> check_channel_target(const AppState& state, const Principal& caller,
                                  const ConversationRecord& conversation, const ConversationPeople& people,
                                  const std::string& target) {
  if (!channels_switched_on(state)) return std::unexpected(channel_not_found());
  auto gate = release_gate_status(state);
  if (!gate) return std::unexpected(std::move(gate.error()));
  if (!*gate) return std::unexpected(channel_not_found());
  auto& channels = *state.stores.channels;
  auto channel = from_store(channels.get_channel(conversation.organisation_id, target));
  if (!channel) return std::unexpected(std::move(channel.error()));
  if (!*channel || (*channel)->workspace_id != conversation.workspace_id.value_or(""))
    return std::unexpected(channel_not_found());
  const ChannelRecord& c = **channel;
  std::set<std::string, std::less<>> members;
  if (c.membership != ChannelMembership::Open) {
    auto listed = from_store(channels.list_channel_members(conversation.organisation_id, target));
    if (!listed) return std::unexpected(std::move(listed.error()));
    for (const auto& m : *listed) members.insert(m.user_id);
    if (!members.contains(caller.user_id())) return std::unexpected(channel_not_found());
    if (c.archived_at) return std::unexpected(channel_archived_error());
  } else {
    if (c.archived_at) return std::unexpected(channel_archived_error());
    if (target != default_channel_id(conversation.organisation_id, c.workspace_id)) {
      auto member = from_store(channels.get_channel_member(conversation.organisation_id, target, caller.user_id()));
      if (!member) return std::unexpected(std::move(member.error()));
      if (!*member) {
        auto settings = load_space_conversation_settings(state, conversation.organisation_id, c.workspace_id);
        if (!settings) return std::unexpected(std::move(settings.error()));
        if (settings->agent_conversations_channel_id != target)
          return std::unexpected(AppError::make(403, "not_a_channel_member", "join the channel to post in it"));
      }
    }
  }
  if (c.membership == ChannelMembership::Platform || c.binding_id)
    return std::unexpected(AppError::validation("channel_id", "channel_bound",
                                                "a channel bound to Slack or Teams would show the conversation's "
                                                "history there"));
  if (c.membership == ChannelMembership::Invited) {
    boost::json::array outside;
    for (const auto& p : people.participants)
      if (p.participant_type == ParticipantType::User && p.state == ParticipantState::Active &&
          !members.contains(p.id))
        outside.emplace_back("user:" + p.id);
    if (!outside.empty()) {
      boost::json::object details;
      details["participants"] = std::move(outside);
      return std::unexpected(AppError::make(422, "participants_not_in_channel",
                                            "everyone taking part must be a member of the channel")
                                 .with_details(std::move(details)));
    }
  }
  return {};
}

// The move step: checks, then the new visibility, its event, notice and changed field.
Result<bool> apply_move(const AppState& state, const Principal& caller, const UpdateConversation& body,
                        const ConversationRecord& loaded, const ConversationPeople& people, Working& w) {
  std::optional<std::string> default_channel;
  if (!body.channel_id && body.visibility == ConversationVisibility::Workspace &&
      visibility_class(loaded.visibility) == VisibilityClass::Private && channels_switched_on(state)) {
    auto gate = release_gate_status(state);
    if (!gate) return std::unexpected(std::move(gate.error()));
    if (*gate) default_channel = default_channel_id(loaded.organisation_id, loaded.workspace_id.value_or(""));
  }
  auto decided = decide_move(loaded, body.visibility, body.channel_id, default_channel);
  if (!decided) return std::unexpected(std::move(decided.error()));
  if (decided->kind == MoveDecision::Kind::None) return false;
  if (auto inviter = require_inviter(state, caller, loaded); !inviter) return std::unexpected(std::move(inviter.error()));

  events::ConversationVisibilityChanged changed;
  changed.conversation_id = loaded.id;
  changed.from = "private";
  changed.by = caller.user_id();
  SystemNotice notice;
  notice.kind = SystemNoticeKind::Shared;
  notice.actor = caller_actor(caller);
  if (decided->kind == MoveDecision::Kind::IntoChannel) {
    if (auto checked = check_channel_target(state, caller, loaded, people, decided->target); !checked)
      return std::unexpected(std::move(checked.error()));
    w.conversation.visibility = std::string(visibility_text(VisibilityClass::Channel));
    w.conversation.channel_id = decided->target;
    changed.to = "channel";
    changed.channel_id = decided->target;
    notice.channel_id = decided->target;
  } else {
    w.conversation.visibility = std::string(visibility_text(VisibilityClass::Shared));
    changed.to = "workspace";
  }
  w.events.push_back(conversation_event(stamper(state), caller.user_id(), conversation_event_scope(w.conversation),
                                        events::Payload::conversation_visibility_changed(std::move(changed))));
  w.notices.push_back(std::move(notice));
  w.change("visibility");
  return true;
}

bool is_active_key(const std::vector<ParticipantRecord>& participants, std::string_view key) {
  const auto parsed = parse_participant_key(key);
  if (!parsed) return false;
  return std::any_of(participants.begin(), participants.end(), [&](const ParticipantRecord& p) {
    return p.participant_type == parsed->type && p.id == parsed->id && p.state == ParticipantState::Active;
  });
}

// The caller's message that asks a new agent assignee to act.
std::string agent_request_text(std::string_view agent_id, std::string_view instruction) {
  const std::string name = agent_id == kBuiltinAgentId ? std::string("Rux") : std::string(agent_id);
  std::string text = "[@" + name + "](rux-agent:" + std::string(agent_id) + ")";
  if (!instruction.empty()) text += " " + std::string(instruction);
  return text;
}

Result<ConversationView> update_with_gate_open(const AppState& state, const Principal& caller,
                                               std::string_view organisation_id, std::string_view workspace_id,
                                               std::string_view conversation_id, const UpdateConversation& body) {
  if (only_last_read(body)) {
    auto readable = load_readable_conversation(state, caller, workspace_id, conversation_id);
    if (!readable) return std::unexpected(std::move(readable.error()));
    ChannelCache cache;
    auto people = load_participants(state, *readable, cache);
    if (!people) return std::unexpected(std::move(people.error()));
    if (is_key_principal(caller) || !is_active_user_participant(people->participants, caller.user_id())) {
      if (auto in_range = checked_last_read(readable->message_count, *body.last_read); !in_range)
        return std::unexpected(std::move(in_range.error()));
      if (!is_key_principal(caller))
        if (auto marked = mark_notifications_read(state, *readable, caller.user_id(),
                                                  static_cast<std::int64_t>(*body.last_read),
                                                  UnplacedNotifications::Left);
            !marked)
          return std::unexpected(std::move(marked.error()));
      return view_of(state, caller, *readable, true);
    }
  }

  auto loaded = load_writable_conversation(state, caller, organisation_id, workspace_id, conversation_id);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  ChannelCache cache;
  auto people = load_participants(state, *loaded, cache);
  if (!people) return std::unexpected(std::move(people.error()));
  const bool by_key = is_key_principal(caller);
  if (by_key ? conversation_creator(*loaded) != caller_actor(caller)
             : !is_active_user_participant(people->participants, caller.user_id()))
    return std::unexpected(not_a_participant());
  if (by_key && (body.visibility || body.channel_id || body.notify))
    if (auto refused = api_keys_never_reach_people_check(caller); !refused)
      return std::unexpected(std::move(refused.error()));

  Working w;
  w.conversation = *loaded;
  for (const auto& p : people->participants)
    if (!by_key && p.participant_type == ParticipantType::User && p.id == caller.user_id()) w.participant = p;
  const std::optional<ParticipantRecord> participant_before = w.participant;

  auto title = new_title(*loaded, body.title);
  if (!title) return std::unexpected(std::move(title.error()));
  if (*title) {
    w.conversation.title = escape_markdown(**title);
    SystemNotice renamed;
    renamed.kind = SystemNoticeKind::Renamed;
    renamed.actor = caller_actor(caller);
    renamed.title = **title;
    w.notices.push_back(std::move(renamed));
    w.change("title");
  }
  auto moved = apply_move(state, caller, body, *loaded, *people, w);
  if (!moved) return std::unexpected(std::move(moved.error()));
  if (body.status && body.status != loaded->status) {
    w.conversation.status = body.status;
    events::ConversationStatusChanged changed;
    changed.conversation_id = loaded->id;
    changed.status = std::string(enum_text(*body.status));
    changed.by = caller.user_id();
    w.events.push_back(conversation_event(stamper(state), caller.user_id(), conversation_event_scope(*loaded),
                                          events::Payload::conversation_status_changed(std::move(changed))));
    w.change("status");
  }
  if (body.assignee) {
    const std::string assignee(trim_white_space(*body.assignee));
    std::optional<std::string> next;
    if (!assignee.empty()) {
      if (!is_active_key(people->participants, assignee))
        return std::unexpected(AppError::validation("assignee", "not_a_participant",
                                                    "assignee must be an active participant of this conversation"));
      next = assignee;
    }
    if (next != loaded->assignee && (next || loaded->assignee)) {
      w.conversation.assignee = next;
      events::ConversationAssigned assigned;
      assigned.conversation_id = loaded->id;
      assigned.assignee = next.value_or("");
      assigned.by = caller.user_id();
      w.events.push_back(conversation_event(stamper(state), caller.user_id(), conversation_event_scope(*loaded),
                                            events::Payload::conversation_assigned(std::move(assigned))));
      w.change("assignee");
      if (next)
        if (auto parsed = parse_participant_key(*next); parsed && parsed->type == ParticipantType::Agent)
          w.agent_to_ask = parsed->id;
    }
  }
  if (body.pinned) {
    if (loaded->user_id == caller.user_id() && *body.pinned != loaded->pinned) {
      w.conversation.pinned = *body.pinned;
      w.change("pinned");
    }
    if (w.participant) w.participant->pinned = *body.pinned;
  }
  if (body.last_read) {
    if (auto in_range = checked_last_read(loaded->message_count, *body.last_read); !in_range)
      return std::unexpected(std::move(in_range.error()));
    if (w.participant) {
      w.participant->last_read = static_cast<std::int64_t>(*body.last_read);
      w.participant->last_read_at = state.clock->now();
    }
  }
  if (body.notify && w.participant) w.participant->set_notify_level(*body.notify);
  // The instruction is checked with everything else, so that a refusal stores nothing.
  std::string instruction;
  if (w.agent_to_ask && body.instruction) {
    instruction = std::string(trim_white_space(*body.instruction));
    if (count_scalars(instruction) > kMaxInstructionChars)
      return std::unexpected(field_too_long("instruction", kMaxInstructionChars));
  }

  auto& people_store = *state.stores.conversation_people;
  if (w.participant && w.participant != participant_before) {
    if (!people->stored)
      if (auto missing = from_store(people_store.insert_missing_participants(people->participants)); !missing)
        return std::unexpected(std::move(missing.error()));
    w.participant->updated_at = state.clock->now();
    if (auto put = from_store(people_store.put_participants(std::span(&*w.participant, 1), {})); !put)
      return std::unexpected(std::move(put.error()));
    w.change("participant");
  }
  if (body.last_read && !by_key)
    if (auto marked = mark_notifications_read(state, *loaded, caller.user_id(),
                                              static_cast<std::int64_t>(*body.last_read), UnplacedNotifications::Left);
        !marked)
      return std::unexpected(std::move(marked.error()));
  if (w.changed.empty()) return view_of(state, caller, *loaded, true);

  if (!w.conversation.created_by) w.conversation.created_by = people->creator;
  auto written = write_conversation(state, w.conversation, std::move(w.events), true, w.changed);
  if (!written) return std::unexpected(std::move(written.error()));
  ConversationRecord record = std::move(*written);
  for (SystemNotice& notice : w.notices) {
    if (auto stored = store_chat_message(state, record, new_system_notice_message(state, std::move(notice)), "[]");
        !stored)
      return std::unexpected(std::move(stored.error()));
  }
  if (*moved)
    if (auto saved = save_participants(state, record); !saved) return std::unexpected(std::move(saved.error()));
  if (w.agent_to_ask) {
    // The caller's own message, mentioning the agent, answered by the agent for them.
    SendMessage ask;
    ask.text = agent_request_text(*w.agent_to_ask, instruction);
    if (*w.agent_to_ask != kBuiltinAgentId) ask.agent_id = *w.agent_to_ask;
    auto started = send_message_and_start_turn(state, caller, organisation_id, workspace_id, conversation_id,
                                               std::move(ask), std::nullopt);
    if (!started) return std::unexpected(std::move(started.error()));
    // The post changed the record (its last message); show it as stored now.
    auto fresh = from_store(state.stores.conversations->get_conversation(organisation_id, conversation_id));
    if (!fresh) return std::unexpected(std::move(fresh.error()));
    if (!*fresh) return std::unexpected(conversation_not_found());
    record = std::move(**fresh);
  }
  return view_of(state, caller, record, true);
}

}  // namespace

Result<MoveDecision> decide_move(const ConversationRecord& conversation,
                                 std::optional<ConversationVisibility> visibility,
                                 const std::optional<std::string>& channel_id,
                                 const std::optional<std::string>& default_channel) {
  const VisibilityClass stored = visibility_class(conversation.visibility);
  std::optional<std::string> target;
  if (channel_id) {
    if (visibility && *visibility != ConversationVisibility::Channel)
      return std::unexpected(AppError::make(422, "validation_failed",
                                            "a conversation in a channel is read as the channel is: leave out "
                                            "visibility"));
    target = *channel_id;
  } else if (visibility == ConversationVisibility::Workspace && stored == VisibilityClass::Private) {
    target = default_channel;
  }
  if (!target) {
    if (!visibility) return MoveDecision{};
    const auto asked = *visibility == ConversationVisibility::Private   ? VisibilityClass::Private
                       : *visibility == ConversationVisibility::Workspace ? VisibilityClass::Shared
                                                                           : VisibilityClass::Channel;
    if (asked == stored) return MoveDecision{};
    if (stored == VisibilityClass::Private && asked == VisibilityClass::Shared)
      return MoveDecision{.kind = MoveDecision::Kind::IntoSpace, .target = {}};
    return std::unexpected(one_way());
  }
  if (conversation.channel_id == *target) return MoveDecision{};
  if (stored == VisibilityClass::Private) return MoveDecision{.kind = MoveDecision::Kind::IntoChannel, .target = *target};
  return std::unexpected(one_way());
}

Result<ConversationView> update_conversation(const AppState& state, const Principal& caller,
                                             std::string_view organisation_id, std::string_view workspace_id,
                                             std::string_view conversation_id, const UpdateConversation& body) {
  auto gate = release_gate_status(state);
  if (!gate) return std::unexpected(std::move(gate.error()));
  if (!*gate) return update_with_gate_closed(state, caller, organisation_id, workspace_id, conversation_id, body);
  return update_with_gate_open(state, caller, organisation_id, workspace_id, conversation_id, body);
}

}  // namespace rux::conversations
