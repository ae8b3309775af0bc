#include "core/domain/conversations/start.hpp"

#include <algorithm>

#include <boost/json/object.hpp>

#include "base/record_codec_impl.hpp"
#include "base/unicode_text.hpp"
#include "base/validators.hpp"
#include "core/app_state.hpp"
#include "core/domain/conversations/access.hpp"
#include "core/domain/conversations/derived_ids.hpp"
#include "core/domain/conversations/participants.hpp"
#include "core/domain/conversations/post.hpp"
#include "core/domain/conversations/store_answers.hpp"
#include "core/domain/conversations/text.hpp"
#include "core/domain/organisations/conversation_settings.hpp"
#include "core/domain/release_gate/release_gate.hpp"
#include "core/domain/spaces/space_access.hpp"
#include "core/events/record_events.hpp"
#include "core/identity/principal.hpp"
#include "core/store/conversation_people_store.hpp"
#include "core/store/conversation_store.hpp"
#include "proto/event_messages.hpp"

RUX_RECORD_CODEC(rux::CreateConversation)

namespace rux {

using conversations_detail::from_store;

namespace {

AppError validation_failed(std::string_view message) { return AppError::make(422, "validation_failed", message); }

// Trimmed, not empty, at most `max_chars` characters.
Result<std::string> check_required_text_field(std::string_view field, std::string_view text, std::size_t max_chars) {
  const std::string_view trimmed = trim_white_space(text);
  if (trimmed.empty()) {
    std::string message(field);
    message.append(" must not be empty");
    return std::unexpected(AppError::validation(field, "required", message));
  }
  if (count_scalars(trimmed) > max_chars) return std::unexpected(field_too_long(field, max_chars));
  return std::string(trimmed);
}

bool is_json_white_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

AppError people_features_closed() {
  return validation_failed("conversations with participants aren't available in this organisation yet");
}

AppError channels_closed() {
  return validation_failed("channels aren't available in this organisation yet");
}

// The road a new conversation takes.
struct ChannelRoad {
  std::string channel_id;
  bool routed = false;
};
struct PlainRoad {
  VisibilityClass visibility = VisibilityClass::Private;
};

// The person an event names as its actor; none for a service identity.
std::optional<std::string_view> event_actor(const Principal& caller) {
  if (is_key_principal(caller)) return std::nullopt;
  return std::string_view(caller.user_id());
}

Result<ConversationView> take_plain_road(const AppState& state, const Principal& caller, std::string_view organisation_id,
                                         std::string_view workspace_id, const PlainRoad& road, std::string title,
                                         const std::vector<std::string>& listed, bool people_open) {
  const Timestamp now = state.clock->now();
  const bool key_caller = is_key_principal(caller);
  ConversationRecord record;
  record.id = state.ids->next().to_string();
  record.organisation_id = std::string(organisation_id);
  record.user_id = caller.user_id();
  record.title = std::move(title);
  record.message_count = 0;
  record.created_at = now;
  record.updated_at = now;
  record.workspace_id = std::string(workspace_id);
  record.visibility = std::string(visibility_text(road.visibility));
  for (const std::string& key : listed) {
    const auto parsed = parse_participant_key(key);
    if (parsed && parsed->type == ParticipantType::Agent && parsed->id != kBuiltinAgentId) {
      record.agent_id = parsed->id;
      break;
    }
  }
  record.created_by = ActorRef{key_caller ? ActorKind::ServiceIdentity : ActorKind::User, caller.user_id()};
  record.status = ConversationStatus::Open;
  record.pinned = false;

  const events::EventStamper stamper{state.clock, state.ids};
  events::ConversationCreated created;
  created.conversation_id = record.id;
  created.visibility = *record.visibility;
  const OutboxEvent created_event = conversation_event(stamper, event_actor(caller), conversation_event_scope(record),
                                                       events::Payload::conversation_created(std::move(created)));
  if (auto w = from_store(state.stores.conversations->create_conversation(record, std::span(&created_event, 1))); !w)
    return std::unexpected(std::move(w.error()));

  if (!listed.empty()) {
    std::vector<ParticipantRecord> records;
    std::vector<OutboxEvent> added_events;
    if (!key_caller)
      records.push_back(new_participant_record(record.organisation_id, record.id, std::string(workspace_id),
                                               ParticipantType::User, caller.user_id(), std::nullopt, now));
    for (const std::string& key : listed) {
      const auto parsed = parse_participant_key(key);
      if (!parsed) continue;  // checked before anything was written
      records.push_back(new_participant_record(record.organisation_id, record.id, std::string(workspace_id),
                                               parsed->type, parsed->id, caller.user_id(), now));
      events::ConversationParticipantAdded added;
      added.conversation_id = record.id;
      added.participant_key = key;
      added.by = caller.user_id();
      added_events.push_back(conversation_event(stamper, event_actor(caller), conversation_event_scope(record),
                                                events::Payload::conversation_participant_added(std::move(added))));
    }
    if (auto w = from_store(state.stores.conversation_people->put_participants(records, added_events)); !w)
      return std::unexpected(std::move(w.error()));
  }

  if (auto saved = save_participants(state, record); !saved) return std::unexpected(std::move(saved.error()));

  if (!people_open) return conversation_view(record);
  ChannelCache cache;
  auto people = load_participants(state, record, cache);
  if (!people) return std::unexpected(std::move(people.error()));
  return conversation_view_for(caller, record, *people);
}

}  // namespace

Result<CreateConversation> read_create_conversation(std::string_view body) {
  if (std::all_of(body.begin(), body.end(), is_json_white_space)) return CreateConversation{};
  auto read = read_record<CreateConversation>(body);
  if (!read) return std::unexpected(validation_failed("invalid request body: " + read.error().message));
  return std::move(*read);
}

Result<std::vector<std::string>> parse_participant_list(const std::vector<std::string>& entries) {
  std::vector<std::string> keys;
  for (const std::string& entry : entries) {
    const std::string_view trimmed = trim_white_space(entry);
    if (!parse_participant_key(trimmed)) return std::unexpected(invalid_participant_key_error("\"" + std::string(trimmed) + "\""));
    if (std::find(keys.begin(), keys.end(), trimmed) != keys.end()) continue;
    keys.emplace_back(trimmed);
    if (keys.size() > kMaxListedParticipants) {
      boost::json::object details;
      details["max"] = kMaxListedParticipants;
      return std::unexpected(AppError::validation("participants", "too_many",
                                                  "participants must have at most " +
                                                      std::to_string(kMaxListedParticipants) + " entries")
                                 .with_details(std::move(details)));
    }
  }
  return keys;
}

Result<ConversationView> start_conversation(const AppState& state, const Principal& caller,
                                            std::string_view organisation_id, std::string_view workspace_id,
                                            CreateConversation body) {
  // 1-2. People features are asked for by naming anyone or any visibility.
  const bool asks_people = !body.participants.empty() || body.visibility.has_value();
  auto gate = release_gate_status(state);
  if (!gate) return std::unexpected(std::move(gate.error()));
  const bool people_open = *gate;
  if (asks_people && !people_open) return std::unexpected(people_features_closed());

  // 3.
  auto access = authorize_workspace(state, caller, organisation_id, workspace_id, WorkspaceAction::Converse);
  if (!access) return std::unexpected(std::move(access.error()));

  // 4.
  std::string title;
  if (body.title) {
    auto checked = check_required_text_field("title", *body.title, kConversationTitleMaxChars);
    if (!checked) return std::unexpected(std::move(checked.error()));
    title = conversations::escape_markdown(*checked);
  }

  // 5.
  if (body.channel_id && body.visibility && *body.visibility != ConversationVisibility::Channel)
    return std::unexpected(validation_failed("a channel thread's readers are its channel's: leave out visibility"));

  // 6-8.
  auto parsed = parse_participant_list(body.participants);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  std::vector<std::string> listed = std::move(*parsed);
  const std::string caller_key = "user:" + caller.user_id();
  std::erase(listed, caller_key);
  const bool any_person = std::any_of(listed.begin(), listed.end(), [](const std::string& k) { return k.starts_with("user:"); });
  if (any_person) {
    if (auto refused = api_keys_never_reach_people_check(caller); !refused) return std::unexpected(std::move(refused.error()));
  }
  if (auto ok = ensure_conversation_participant(state, organisation_id, workspace_id, listed); !ok)
    return std::unexpected(std::move(ok.error()));

  // 9-10.
  const bool agent_conversation =
      listed.empty() || std::any_of(listed.begin(), listed.end(), [](const std::string& k) { return k.starts_with("agent:"); });
  bool channels_open = false;
  if (people_open && state.config->features.conversations_channels) {
    auto again = release_gate_status(state);
    if (!again) return std::unexpected(std::move(again.error()));
    channels_open = *again;
  }

  // 11.
  std::optional<ChannelRoad> channel_road;
  PlainRoad plain;
  if (body.channel_id) {
    channel_road = ChannelRoad{.channel_id = *body.channel_id, .routed = false};
  } else if (body.visibility == ConversationVisibility::Channel) {
    return std::unexpected(validation_failed("channel threads are started in a channel"));
  } else if (body.visibility == ConversationVisibility::Workspace && channels_open) {
    channel_road = ChannelRoad{.channel_id = default_channel_id(organisation_id, workspace_id), .routed = true};
  } else if (people_open && !is_key_principal(caller) && agent_conversation) {
    auto settings = load_space_conversation_settings(state, organisation_id, workspace_id);
    if (!settings) return std::unexpected(std::move(settings.error()));
    const bool shared = settings->agent_conversations == AgentConversations::Shared;
    if (shared && body.visibility == ConversationVisibility::Private)
      return std::unexpected(AppError::validation("visibility", "workspace_shares_conversations",
                                                  "in this space conversations with an agent start in a channel"));
    if (shared && channels_open) {
      channel_road = ChannelRoad{
          .channel_id = settings->agent_conversations_channel_id.value_or(default_channel_id(organisation_id, workspace_id)),
          .routed = true};
    } else if (shared) {
      plain.visibility = VisibilityClass::Shared;
    } else {
      plain.visibility = body.visibility == ConversationVisibility::Workspace ? VisibilityClass::Shared
                                                                              : VisibilityClass::Private;
    }
  } else {
    plain.visibility =
        body.visibility == ConversationVisibility::Workspace ? VisibilityClass::Shared : VisibilityClass::Private;
  }

  // Channel threads are started by the channels code, which this build does not have
  // yet: every thread is refused as while channels are closed.
  if (channel_road) return std::unexpected(channels_closed());

  return take_plain_road(state, caller, organisation_id, workspace_id, plain, std::move(title), listed, people_open);
}

}  // namespace rux
