#include "core/domain/conversations/access.hpp"

#include <algorithm>

#include "core/app_state.hpp"
#include "core/domain/conversations/store_answers.hpp"
#include "core/domain/release_gate/release_gate.hpp"
#include "core/identity/principal.hpp"
#include "core/store/conversation_store.hpp"
#include "core/store/user_store.hpp"
#include "core/store/workspace_store.hpp"

namespace rux {

namespace {

using conversations_detail::from_store;

// The conversation by id, or the 404 when it is missing.
Result<ConversationRecord> get_conversation(const AppState& state, std::string_view organisation_id,
                                            std::string_view conversation_id) {
  auto found = from_store(state.stores.conversations->get_conversation(organisation_id, conversation_id));
  if (!found) return std::unexpected(std::move(found.error()));
  if (!*found) return std::unexpected(conversation_not_found());
  return std::move(**found);
}

bool in_space(const ConversationRecord& conversation, std::string_view workspace_id) {
  return conversation.workspace_id && *conversation.workspace_id == workspace_id;
}

bool owner_reads(const Principal& principal, const ConversationRecord& conversation) {
  return conversation.user_id == principal.user_id();
}

}  // namespace

bool is_key_principal(const Principal& principal) { return principal.service_identity.has_value(); }

AppError conversation_not_found() { return AppError::not_found("conversation"); }

bool is_active_user_participant(const std::vector<ParticipantRecord>& participants, std::string_view user_id) {
  return std::any_of(participants.begin(), participants.end(), [&](const ParticipantRecord& p) {
    return p.participant_type == ParticipantType::User && p.state == ParticipantState::Active && p.id == user_id;
  });
}

bool person_may_read(const ConversationPeople& people, std::string_view user_id) {
  switch (people.visibility) {
    case VisibilityClass::Shared: return true;
    case VisibilityClass::Channel:
      // A thread with channel readers is decided by the channel alone.
      if (const auto& readers = people.channel_readers) {
        if (readers->membership == ChannelMembership::Open) return true;
        return readers->members.contains(user_id);
      }
      return is_active_user_participant(people.participants, user_id);
    case VisibilityClass::Private: break;
  }
  return is_active_user_participant(people.participants, user_id);
}

bool principal_may_read(const Principal& principal, const ConversationPeople& people) {
  if (!is_key_principal(principal)) return person_may_read(people, principal.user_id());
  // Only the service identity that started the conversation reads it as its creator: a
  // person whose user id happens to equal the key's id confers nothing on the key.
  if (people.creator.type == ActorKind::ServiceIdentity && people.creator.id == principal.user_id()) return true;
  if (people.visibility == VisibilityClass::Shared) return true;
  if (!people.channel_readers) return false;
  return people.channel_readers->membership == ChannelMembership::Open;
}

Result<void> api_keys_never_reach_people_check(const Principal& principal) {
  if (is_key_principal(principal))
    return std::unexpected(
        AppError::make(403, "insufficient_scope", "API keys never invite, mention or reach people"));
  return {};
}

Result<void> mirror_read_access(const Principal& principal, const ConversationPeople& people) {
  if (!people.channel_readers || !people.channel_readers->binding_id || is_key_principal(principal)) return {};
  // The platform membership check arrives with the chat mirror; until then a bound
  // channel's membership cannot be confirmed, and the thread is not read on trust.
  return std::unexpected(AppError::make(
      503, "platform_membership_unconfirmed",
      "Microsoft Teams couldn't confirm that you're still in this channel; try again shortly"));
}

Result<std::optional<ConversationPeople>> check_conversation_read_access(const AppState& state,
                                                                         const Principal& principal,
                                                                         const ConversationRecord& conversation) {
  auto open = release_gate_status(state);
  if (!open) return std::unexpected(std::move(open.error()));
  if (!*open) return std::optional<ConversationPeople>{};
  ChannelCache cache;
  auto people = load_participants(state, conversation, cache);
  if (!people) return std::unexpected(std::move(people.error()));
  if (!principal_may_read(principal, *people)) return std::unexpected(conversation_not_found());
  if (auto mirror = mirror_read_access(principal, *people); !mirror) return std::unexpected(std::move(mirror.error()));
  return std::optional(std::move(*people));
}

Result<ConversationRecord> load_readable_conversation(const AppState& state, const Principal& caller,
                                                      std::string_view workspace_id,
                                                      std::string_view conversation_id) {
  if (auto access = authorize_workspace(state, caller, caller.organisation_id(), workspace_id,
                                        WorkspaceAction::ReadContent);
      !access)
    return std::unexpected(std::move(access.error()));
  auto conversation = get_conversation(state, caller.organisation_id(), conversation_id);
  if (!conversation) return conversation;
  if (!in_space(*conversation, workspace_id)) return std::unexpected(conversation_not_found());
  auto read = check_conversation_read_access(state, caller, *conversation);
  if (!read) return std::unexpected(std::move(read.error()));
  if (!*read && !owner_reads(caller, *conversation)) return std::unexpected(conversation_not_found());
  return conversation;
}

Result<std::optional<StoredMessage>> find_conversation_message(const AppState& state,
                                                              std::string_view organisation_id,
                                                              std::string_view conversation_id,
                                                              std::string_view message_id) {
  auto rows = from_store(state.stores.conversations->list_messages(organisation_id, conversation_id));
  if (!rows) return std::unexpected(std::move(rows.error()));
  for (auto& row : *rows)
    if (row.id == message_id) return std::optional(std::move(row));
  return std::optional<StoredMessage>{};
}

Result<WorkspaceAccess> load_visible_workspace(const AppState& state, const Principal& principal,
                                               std::string_view organisation_id, std::string_view workspace_id,
                                               WorkspaceAction action) {
  return authorize_workspace(state, principal, organisation_id, workspace_id, action);
}

Result<CheckedConversation> load_conversation_checked(const AppState& state, const Principal& principal,
                                                      std::string_view organisation_id,
                                                      std::string_view workspace_id,
                                                      std::string_view conversation_id) {
  auto access = load_visible_workspace(state, principal, organisation_id, workspace_id, WorkspaceAction::ReadContent);
  if (!access) return std::unexpected(std::move(access.error()));
  auto conversation = get_conversation(state, organisation_id, conversation_id);
  if (!conversation) return std::unexpected(std::move(conversation.error()));
  if (!in_space(*conversation, workspace_id)) return std::unexpected(conversation_not_found());
  auto read = check_conversation_read_access(state, principal, *conversation);
  if (!read) return std::unexpected(std::move(read.error()));
  // With the gate closed a conversation is its starter's alone, as everywhere else: being
  // able to read the space's content is not enough.
  if (!*read && !owner_reads(principal, *conversation)) return std::unexpected(conversation_not_found());
  return CheckedConversation{std::move(*conversation), std::move(*access), std::move(*read)};
}

Result<CheckedConversation> load_live_conversation(const AppState& state, const Principal& principal,
                                                   std::string_view organisation_id,
                                                   std::string_view conversation_id) {
  auto conversation = get_conversation(state, organisation_id, conversation_id);
  if (!conversation) return std::unexpected(std::move(conversation.error()));
  auto open = release_gate_status(state);
  if (!open) return std::unexpected(std::move(open.error()));
  CheckedConversation out{.conversation = std::move(*conversation), .access = std::nullopt, .people = std::nullopt};
  const ConversationRecord& c = out.conversation;
  if (*open) {
    if (c.workspace_id) {
      auto access = load_visible_workspace(state, principal, organisation_id, *c.workspace_id,
                                           WorkspaceAction::Converse);
      if (!access) return std::unexpected(std::move(access.error()));
      out.access = std::move(*access);
    }
    ChannelCache cache;
    auto people = load_participants(state, c, cache);
    if (!people) return std::unexpected(std::move(people.error()));
    if (!principal_may_read(principal, *people) || !principal_takes_part(principal, *people))
      return std::unexpected(conversation_not_found());
    if (auto mirror = mirror_read_access(principal, *people); !mirror)
      return std::unexpected(std::move(mirror.error()));
    out.people = std::move(*people);
    return out;
  }
  if (c.workspace_id) {
    auto live = workspace_deletion_state(state, organisation_id, *c.workspace_id);
    if (!live) return std::unexpected(std::move(live.error()));
    if (!*live) return std::unexpected(conversation_not_found());
  }
  if (!owner_reads(principal, c)) return std::unexpected(conversation_not_found());
  return out;
}

bool principal_takes_part(const Principal& principal, const ConversationPeople& people) {
  if (is_key_principal(principal)) return false;
  return is_active_user_participant(people.participants, principal.user_id());
}

AppError invalid_participant_key_error(std::string_view text) {
  std::string message(text);
  message += " is not a participant key (`user:<id>` or `agent:<id>`)";
  return AppError::validation("participants", "invalid_participant", message);
}

Result<void> ensure_conversation_participant(const AppState& state, std::string_view organisation_id,
                                             std::string_view workspace_id,
                                             const std::vector<std::string>& participant_keys) {
  for (const auto& text : participant_keys) {
    const auto key = parse_participant_key(text);
    if (!key) return std::unexpected(invalid_participant_key_error(text));
    if (key->type == ParticipantType::User) {
      const auto refused = [&] { return AppError::make(422, "not_a_workspace_member", text + " is not a member of this space"); };
      auto member = from_store(state.stores.workspaces->get_member(organisation_id, workspace_id, key->id));
      if (!member) return std::unexpected(std::move(member.error()));
      if (!*member || (*member)->member_type != MemberType::User) return std::unexpected(refused());
      auto user = from_store(state.stores.users->get_user(organisation_id, key->id));
      if (!user) return std::unexpected(std::move(user.error()));
      if (!*user || (*user)->status == UserStatus::Deactivated) return std::unexpected(refused());
      continue;
    }
    if (key->id == kBuiltinAgentId) continue;
    // The agents a space switches on come from its packages, which are not read yet: no
    // other agent is active in any space.
    return std::unexpected(AppError::make(422, "agent_not_enabled", text + " is not active in this space"));
  }
  return {};
}

}  // namespace rux
