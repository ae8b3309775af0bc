#include "core/domain/conversations/space_settings.hpp"

#include <set>
#include <vector>

#include <boost/json/object.hpp>

#include "base/validators.hpp"
#include "core/app_state.hpp"
#include "core/domain/conversations/access.hpp"
#include "core/domain/conversations/derived_ids.hpp"
#include "core/domain/conversations/invitations.hpp"
#include "core/domain/conversations/participants.hpp"
#include "core/domain/conversations/store_answers.hpp"
#include "core/domain/organisations/conversation_settings.hpp"
#include "core/domain/release_gate/release_gate.hpp"
#include "core/domain/spaces/space_access.hpp"
#include "core/events/build_event.hpp"
#include "core/identity/principal.hpp"
#include "core/store/channel_store.hpp"
#include "core/store/conversation_people_store.hpp"
#include "core/store/conversation_store.hpp"
#include "core/store/stores.hpp"
#include "proto/event_messages.hpp"
#include "core/store/workspace_store.hpp"

namespace rux {

using conversations_detail::from_store;

namespace {

constexpr std::uint32_t kSettingsPage = 100;

Result<void> people_caller(const AppState& state, const Principal& caller) {
  auto gate = release_gate_status(state);
  if (!gate) return std::unexpected(std::move(gate.error()));
  if (!*gate) return std::unexpected(conversation_people_closed());
  return api_keys_never_reach_people_check(caller);
}

Result<bool> channels_on(const AppState& state) {
  if (!state.config->features.conversations_channels) return false;
  return release_gate_status(state);
}

// The channel shared agent conversations start in: the stored one while it is an open,
// live channel of the space, else the space's default channel.
Result<std::optional<std::string>> agent_conversations_channel(const AppState& state,
                                                               const WorkspaceConversationSettingsRecord& settings) {
  if (settings.agent_conversations != AgentConversations::Shared) return std::optional<std::string>{};
  auto on = channels_on(state);
  if (!on) return std::unexpected(std::move(on.error()));
  if (!*on) return std::optional<std::string>{};
  if (settings.agent_conversations_channel_id) {
    auto channel = from_store(
        state.stores.channels->get_channel(settings.organisation_id, *settings.agent_conversations_channel_id));
    if (!channel) return std::unexpected(std::move(channel.error()));
    if (*channel && (*channel)->workspace_id == settings.workspace_id &&
        (*channel)->membership == ChannelMembership::Open && !(*channel)->archived_at)
      return std::optional((*channel)->id);
  }
  return std::optional(default_channel_id(settings.organisation_id, settings.workspace_id));
}

// Conversations of the space that are private and have an active agent; each counted
// once, at the first member entry that names it.
Result<std::uint64_t> count_private_agent_conversations(const AppState& state, std::string_view organisation_id,
                                                        std::string_view workspace_id) {
  std::uint64_t count = 0;
  std::set<std::string, std::less<>> seen;
  std::optional<std::string> member_cursor;
  do {
    auto members = from_store(
        state.stores.workspaces->list_members(organisation_id, workspace_id, {member_cursor, kSettingsPage}));
    if (!members) return std::unexpected(std::move(members.error()));
    member_cursor = members->next_cursor;
    for (const WorkspaceMemberRecord& member : members->items) {
      if (member.member_type != MemberType::User) continue;
      std::optional<std::string> entry_cursor;
      do {
        auto entries = from_store(state.stores.conversation_people->list_member_entries(
            organisation_id, workspace_id, member.user_id, {entry_cursor, kSettingsPage}));
        if (!entries) return std::unexpected(std::move(entries.error()));
        entry_cursor = entries->next_cursor;
        for (const store::ConversationMemberEntry& entry : entries->items) {
          if (!seen.insert(entry.conversation_id).second) continue;
          if (entry.kind == MemberEntryKind::Direct) {
            const auto peer = entry.peer_key ? parse_participant_key(*entry.peer_key) : std::nullopt;
            if (peer && peer->type == ParticipantType::Agent) ++count;
            continue;
          }
          if (entry.kind == MemberEntryKind::Shared || entry.kind == MemberEntryKind::Channel) continue;
          auto conversation =
              from_store(state.stores.conversations->get_conversation(organisation_id, entry.conversation_id));
          if (!conversation) return std::unexpected(std::move(conversation.error()));
          if (!*conversation) continue;
          ChannelCache cache;
          auto people = load_participants(state, **conversation, cache);
          if (!people) return std::unexpected(std::move(people.error()));
          if (people->visibility != VisibilityClass::Private) continue;
          for (const ParticipantRecord& p : people->participants)
            if (p.participant_type == ParticipantType::Agent && p.state == ParticipantState::Active) {
              ++count;
              break;
            }
        }
      } while (entry_cursor);
    }
  } while (member_cursor);
  return count;
}

std::string retention_text(const std::optional<std::uint32_t>& days) {
  return days ? std::to_string(*days) : std::string();
}

}  // namespace


Result<WorkspaceConversationSettings> space_conversation_settings_view(const AppState& state, const Principal& caller,
                                                                       std::string_view organisation_id,
                                                                       std::string_view workspace_id) {
  if (auto checked = people_caller(state, caller); !checked) return std::unexpected(std::move(checked.error()));
  if (auto access = authorize_workspace(state, caller, organisation_id, workspace_id, WorkspaceAction::View); !access)
    return std::unexpected(std::move(access.error()));
  auto settings = load_space_conversation_settings(state, organisation_id, workspace_id);
  if (!settings) return std::unexpected(std::move(settings.error()));
  auto channel = agent_conversations_channel(state, *settings);
  if (!channel) return std::unexpected(std::move(channel.error()));
  auto count = count_private_agent_conversations(state, organisation_id, workspace_id);
  if (!count) return std::unexpected(std::move(count.error()));
  return WorkspaceConversationSettings{settings->agent_conversations, std::move(*channel), settings->invites, *count,
                                       settings->retention_days};
}

Result<WorkspaceConversationSettings> update_space_conversation_settings(
    const AppState& state, const Principal& caller, std::string_view organisation_id, std::string_view workspace_id,
    const UpdateWorkspaceConversationSettings& body) {
  // 1-3.
  if (auto checked = people_caller(state, caller); !checked) return std::unexpected(std::move(checked.error()));
  if (auto access = authorize_workspace(state, caller, organisation_id, workspace_id, WorkspaceAction::Manage); !access)
    return std::unexpected(std::move(access.error()));
  auto current = load_space_conversation_settings(state, organisation_id, workspace_id);
  if (!current) return std::unexpected(std::move(current.error()));
  WorkspaceConversationSettingsRecord next = *current;
  std::vector<events::WorkspaceConversationSettingsChanged> changes;
  const auto change = [&](std::string setting, std::string from, std::string to) {
    events::WorkspaceConversationSettingsChanged c;
    c.setting = std::move(setting);
    c.from = std::move(from);
    c.to = std::move(to);
    changes.push_back(std::move(c));
  };

  // 4-5.
  if (body.agent_conversations_channel_id.present) {
    auto on = channels_on(state);
    if (!on) return std::unexpected(std::move(on.error()));
    if (!*on) return std::unexpected(AppError::not_found("channel"));
  }
  if (body.agent_conversations && *body.agent_conversations != current->agent_conversations) {
    change("agent_conversations", std::string(enum_text(current->agent_conversations)),
           std::string(enum_text(*body.agent_conversations)));
    next.agent_conversations = *body.agent_conversations;
  }
  // 6.
  if (body.agent_conversations_channel_id.present) {
    std::optional<std::string> chosen;
    if (const auto& id = body.agent_conversations_channel_id.value;
        id && *id != default_channel_id(organisation_id, workspace_id)) {
      auto channel = from_store(state.stores.channels->get_channel(organisation_id, *id));
      if (!channel) return std::unexpected(std::move(channel.error()));
      if (!*channel || (*channel)->workspace_id != workspace_id) return std::unexpected(AppError::not_found("channel"));
      if ((*channel)->membership != ChannelMembership::Open || (*channel)->archived_at)
        return std::unexpected(AppError::validation("agent_conversations_channel_id", "channel_not_open",
                                                    "agent conversations go to an open channel that isn't archived"));
      chosen = *id;
    }
    if (chosen != current->agent_conversations_channel_id) {
      change("agent_conversations_channel", current->agent_conversations_channel_id.value_or("default"),
             chosen.value_or("default"));
      next.agent_conversations_channel_id = std::move(chosen);
    }
  }
  // 7.
  if (body.invites && *body.invites != current->invites) {
    change("invites", std::string(enum_text(current->invites)), std::string(enum_text(*body.invites)));
    next.invites = *body.invites;
  }
  // 8.
  if (body.retention_days.present && body.retention_days.value != current->retention_days) {
    const auto& days = body.retention_days.value;
    if (days) {
      if (*days < kMinRetentionDays || *days > kMaxRetentionDays)
        return std::unexpected(field_out_of_range("retention_days", kMinRetentionDays, kMaxRetentionDays));
      auto organisation = load_space_conversation_settings(state, organisation_id, kOrganisationSettingsSpace);
      if (!organisation) return std::unexpected(std::move(organisation.error()));
      if (organisation->retention_days && *days >= *organisation->retention_days) {
        boost::json::object details;
        details["days"] = *organisation->retention_days;
        return std::unexpected(
            AppError::validation("retention_days", "not_shorter_than_organisation",
                                 "retention_days must be shorter than the organisation's " +
                                     std::to_string(*organisation->retention_days) + " days")
                .with_details(std::move(details)));
      }
    }
    change("retention", retention_text(current->retention_days), retention_text(days));
    next.retention_days = days;
  }

  // 9-10.
  if (!changes.empty()) {
    next.updated_at = state.clock->now();
    const events::EventStamper stamper{state.clock, state.ids};
    std::vector<OutboxEvent> effects;
    for (auto& c : changes)
      effects.push_back(events::build_event(stamper, caller.user_id(), organisation_id, workspace_id,
                                            events::Payload::workspace_conversation_settings_changed(std::move(c))));
    if (auto w = from_store(state.stores.conversation_people->put_space_conversation_settings(next, effects)); !w)
      return std::unexpected(std::move(w.error()));
  }
  return space_conversation_settings_view(state, caller, organisation_id, workspace_id);
}

}  // namespace rux
