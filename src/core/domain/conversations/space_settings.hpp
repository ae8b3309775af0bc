// A space's conversation settings as its admins choose them: whether new conversations
// with an agent may be private or are shared (and in which channel they then start),
// who invites people into a conversation, and how many days after its last message a
// conversation is kept (shorter than the organisation's own retention). A space
// without a stored record reads as private agent conversations, invites by any
// participant and no retention of its own. Each changed setting records one
// `workspace.conversation_settings_changed`; a change that alters nothing writes nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/app_error.hpp"
#include "base/patch_field.hpp"
#include "base/record_codec.hpp"
#include "records/profile_records.hpp"

namespace rux {

struct AppState;
struct Principal;

struct WorkspaceConversationSettings {
  AgentConversations agent_conversations = AgentConversations::PrivateAllowed;
  std::optional<std::string> agent_conversations_channel_id;
  InvitePolicy invites = InvitePolicy::Participants;
  std::uint64_t private_agent_conversations = 0;
  std::optional<std::uint32_t> retention_days;
  friend bool operator==(const WorkspaceConversationSettings&, const WorkspaceConversationSettings&) = default;
};
constexpr auto describe(codec::Tag<WorkspaceConversationSettings>) {
  using R = WorkspaceConversationSettings;
  using codec::field;
  return codec::record("WorkspaceConversationSettings", field("agent_conversations", &R::agent_conversations),
                       field("agent_conversations_channel_id", &R::agent_conversations_channel_id)
                           .defaulted()
                           .omit_if_none(),
                       field("invites", &R::invites),
                       field("private_agent_conversations", &R::private_agent_conversations),
                       field("retention_days", &R::retention_days).defaulted().omit_if_none());
}

// Every field optional; keys it does not know are ignored.
struct UpdateWorkspaceConversationSettings {
  std::optional<AgentConversations> agent_conversations;
  PatchField<std::string> agent_conversations_channel_id;  // null: the default channel
  std::optional<InvitePolicy> invites;
  PatchField<std::uint32_t> retention_days;  // null: no retention of the space's own
};
constexpr auto describe(codec::Tag<UpdateWorkspaceConversationSettings>) {
  using R = UpdateWorkspaceConversationSettings;
  using codec::field;
  return codec::record("UpdateWorkspaceConversationSettings",
                       field("agent_conversations", &R::agent_conversations).defaulted(),
                       field("agent_conversations_channel_id", &R::agent_conversations_channel_id).defaulted(),
                       field("invites", &R::invites).defaulted(),
                       field("retention_days", &R::retention_days).defaulted());
}

// Blocking. Reads only (the count reads every person member's list entries).
[[nodiscard]] Result<WorkspaceConversationSettings> space_conversation_settings_view(const AppState& state,
                                                                                     const Principal& caller,
                                                                                     std::string_view organisation_id,
                                                                                     std::string_view workspace_id);

// Blocking. Checks every given field, then writes the changed record with its events in
// one store write; the view afterwards.
[[nodiscard]] Result<WorkspaceConversationSettings> update_space_conversation_settings(
    const AppState& state, const Principal& caller, std::string_view organisation_id, std::string_view workspace_id,
    const UpdateWorkspaceConversationSettings& body);

}  // namespace rux
