// Who may read a conversation, and the loaders every conversation request goes through.
//
// Two regimes, switched by the release gate:
//   gate closed -> a conversation belongs to the person who started it: only the
//                  principal whose id is its `user_id` reads it
//   gate open   -> the read rule below, over its visibility, its participants and the
//                  readers of its channel
// A conversation the caller may not read is answered exactly like a missing one (404
// "conversation not found"), so its existence is never revealed.
//
// The read rule (first row that applies):
//   person   shared                                   yes
//            channel thread, open channel             yes
//            channel thread, invited/platform channel only a channel member
//            channel thread without a channel id      only an active participant
//            private                                  only an active participant
//   API key  the creator is that service identity     yes
//            shared                                   yes
//            channel thread of an open channel        yes
//            otherwise                                no
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"
#include "core/domain/conversations/participants.hpp"
#include "core/domain/spaces/space_access.hpp"
#include "records/conversation_records.hpp"

namespace rux {

struct AppState;
struct Principal;

// A principal that came through an API key (a service identity) rather than a person.
[[nodiscard]] bool is_key_principal(const Principal& principal);

[[nodiscard]] bool is_active_user_participant(const std::vector<ParticipantRecord>& participants,
                                              std::string_view user_id);
[[nodiscard]] bool person_may_read(const ConversationPeople& people, std::string_view user_id);
[[nodiscard]] bool principal_may_read(const Principal& principal, const ConversationPeople& people);

// 404 `not_found` "conversation not found".
[[nodiscard]] AppError conversation_not_found();

// 403 `insufficient_scope` for a principal that came through an API key.
[[nodiscard]] Result<void> api_keys_never_reach_people_check(const Principal& principal);

// For a person reading a thread of a channel bound to a chat platform: that the person
// is still in the platform channel.
[[nodiscard]] Result<void> mirror_read_access(const Principal& principal, const ConversationPeople& people);

// Blocking. None: the gate is closed and the caller applies the owner rule. Otherwise
// the conversation's people when the principal may read it, or the 404.
[[nodiscard]] Result<std::optional<ConversationPeople>> check_conversation_read_access(
    const AppState& state, const Principal& principal, const ConversationRecord& conversation);

// Blocking. The conversation of that space the caller may read, else the 404 (missing,
// in another space, or unreadable alike).
[[nodiscard]] Result<ConversationRecord> load_readable_conversation(const AppState& state, const Principal& caller,
                                                                    std::string_view workspace_id,
                                                                    std::string_view conversation_id);

// Blocking. The stored row of the message with that id; none when no row has it.
[[nodiscard]] Result<std::optional<StoredMessage>> find_conversation_message(const AppState& state,
                                                                            std::string_view organisation_id,
                                                                            std::string_view conversation_id,
                                                                            std::string_view message_id);

// --- loaders of code acting inside a conversation (turns, tools, apps) -----------------

// authorize_workspace under the name its callers use.
[[nodiscard]] Result<WorkspaceAccess> load_visible_workspace(const AppState& state, const Principal& principal,
                                                             std::string_view organisation_id,
                                                             std::string_view workspace_id, WorkspaceAction action);

struct CheckedConversation {
  ConversationRecord conversation;
  std::optional<WorkspaceAccess> access;   // when it is in a space (and was checked)
  std::optional<ConversationPeople> people;  // only while the gate is open
};

// Blocking. A conversation of the space that the caller may read.
[[nodiscard]] Result<CheckedConversation> load_conversation_checked(const AppState& state,
                                                                    const Principal& principal,
                                                                    std::string_view organisation_id,
                                                                    std::string_view workspace_id,
                                                                    std::string_view conversation_id);

// Blocking. A conversation the caller may act in now (a turn): gate open, a participant
// who may read it and may participate in its space; gate closed, the person who
// started it, in a space that is not deleted.
[[nodiscard]] Result<CheckedConversation> load_live_conversation(const AppState& state, const Principal& principal,
                                                                 std::string_view organisation_id,
                                                                 std::string_view conversation_id);

// A person with an active person record among the participants. Principals of other
// kinds (only service identities exist) take part in no conversation as people.
[[nodiscard]] bool principal_takes_part(const Principal& principal, const ConversationPeople& people);

// Blocking. Each participant key, in order, may take part in the space; the first
// refusal is answered.
[[nodiscard]] Result<void> ensure_conversation_participant(const AppState& state, std::string_view organisation_id,
                                                           std::string_view workspace_id,
                                                           const std::vector<std::string>& participant_keys);

// 422 `validation_failed` at `participants` naming a text that is not a participant key.
[[nodiscard]] AppError invalid_participant_key_error(std::string_view text);

}  // namespace rux
