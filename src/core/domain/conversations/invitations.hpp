// Who takes part in a conversation, seen and changed by its people: the participant
// list, inviting people and agents (with a preview of what they would read), leaving,
// removing an agent or, for a space's admins, a person from a shared or open-channel
// thread, and starting a new conversation with the same people instead.
//
// Every operation here opens with load_conversation_for_people (or its list/removal
// variant): the release gate for conversations with people first (404 "conversation
// people not found" while it is closed), then no API key, then the readable
// conversation and its participants. Records are never deleted: leaving makes one
// `left`, a removal `removed`, and an invitation makes any earlier record `active` again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"
#include "base/record_codec.hpp"
#include "base/time.hpp"
#include "core/domain/conversations/participants.hpp"
#include "core/domain/conversations/views.hpp"
#include "records/conversation_records.hpp"
#include "records/people_records.hpp"

namespace rux {

struct AppState;
struct Principal;

// The body of an invitation, its preview and of starting a conversation instead.
struct InviteParticipants {
  std::vector<std::string> participants;
};
constexpr auto describe(codec::Tag<InviteParticipants>) {
  return codec::record("InviteParticipants", codec::field("participants", &InviteParticipants::participants))
      .deny_unknown_keys();
}

// `Participant`: one record of the list, in any state.
struct ParticipantView {
  std::string key;
  ParticipantType type = ParticipantType::User;
  std::string id;
  ParticipantState state = ParticipantState::Active;
  std::optional<std::string> added_by;
  Timestamp joined_at;
  friend bool operator==(const ParticipantView&, const ParticipantView&) = default;
};
constexpr auto describe(codec::Tag<ParticipantView>) {
  using R = ParticipantView;
  using codec::field;
  return codec::record("Participant", field("key", &R::key), field("type", &R::type), field("id", &R::id),
                       field("state", &R::state), field("added_by", &R::added_by).defaulted().omit_if_none(),
                       field("joined_at", &R::joined_at));
}

struct ParticipantList {
  std::vector<ParticipantView> items;
};
constexpr auto describe(codec::Tag<ParticipantList>) {
  return codec::record("ParticipantList", codec::field("items", &ParticipantList::items));
}

// What an invitee would read and who would be told.
struct InvitePreview {
  std::uint32_t messages = 0;
  std::uint32_t linked_files = 0;
  std::uint32_t agent_results = 0;
  std::vector<std::string> participants;
};
constexpr auto describe(codec::Tag<InvitePreview>) {
  using R = InvitePreview;
  using codec::field;
  return codec::record("InvitePreview", field("messages", &R::messages), field("linked_files", &R::linked_files),
                       field("agent_results", &R::agent_results), field("participants", &R::participants));
}

struct ConversationForPeople {
  ConversationRecord conversation;
  ConversationPeople people;
};

// 404 `not_found` "conversation people not found".
[[nodiscard]] AppError conversation_people_closed();
// 403 `not_a_participant` "join this conversation first".
[[nodiscard]] AppError not_a_participant();

// Blocking. Where the space lets only a conversation's creator invite, anyone else is
// refused: 403 `invites_creator_only`. The same right moves a conversation to a channel.
[[nodiscard]] Result<void> require_inviter(const AppState& state, const Principal& caller,
                                           const ConversationRecord& conversation);

// Blocking. The caller's organisation, the conversation of the space the caller may
// read, and its participants.
[[nodiscard]] Result<ConversationForPeople> load_readable_people(const AppState& state, const Principal& caller,
                                                                 std::string_view organisation_id,
                                                                 std::string_view workspace_id,
                                                                 std::string_view conversation_id);

// Blocking. Gate, no API key, the readable conversation, the caller's right to write in
// its space, its participants.
[[nodiscard]] Result<ConversationForPeople> load_conversation_for_people(const AppState& state,
                                                                         const Principal& caller,
                                                                         std::string_view organisation_id,
                                                                         std::string_view workspace_id,
                                                                         std::string_view conversation_id);

// Every record, in the order load_participants gives them.
[[nodiscard]] ParticipantList participant_list(const ConversationPeople& people);

// Blocking. Reads only.
[[nodiscard]] Result<ParticipantList> list_conversation_participants(const AppState& state, const Principal& caller,
                                                                     std::string_view organisation_id,
                                                                     std::string_view workspace_id,
                                                                     std::string_view conversation_id);

// Blocking. Leaving (one's own key), removing an agent, or an admin removing a person.
[[nodiscard]] Result<void> remove_conversation_participant(const AppState& state, const Principal& caller,
                                                           std::string_view organisation_id,
                                                           std::string_view workspace_id,
                                                           std::string_view conversation_id,
                                                           std::string_view participant_key);

// Blocking. The removed participant's waiting queued messages, each with its
// `conversation.queued_message_removed`: a person's own, or those addressed to an agent.
[[nodiscard]] Result<void> remove_participant_queue_entries(const AppState& state,
                                                            const ConversationRecord& conversation,
                                                            std::optional<std::string_view> user_id,
                                                            std::optional<std::string_view> agent_id);

// Blocking. Reads only.
[[nodiscard]] Result<InvitePreview> preview_conversation_invite(const AppState& state, const Principal& caller,
                                                                std::string_view organisation_id,
                                                                std::string_view workspace_id,
                                                                std::string_view conversation_id,
                                                                const InviteParticipants& body);

// Blocking. The participant list after the change.
[[nodiscard]] Result<ParticipantList> invite_conversation_participants(const AppState& state,
                                                                       const Principal& caller,
                                                                       std::string_view organisation_id,
                                                                       std::string_view workspace_id,
                                                                       std::string_view conversation_id,
                                                                       const InviteParticipants& body);

// Blocking. A new private conversation with the source's other active participants and
// the invitees, opened by a `started_from` notice; the source is left as it is.
[[nodiscard]] Result<ConversationView> start_conversation_instead(const AppState& state, const Principal& caller,
                                                                  std::string_view organisation_id,
                                                                  std::string_view workspace_id,
                                                                  std::string_view conversation_id,
                                                                  const InviteParticipants& body);

}  // namespace rux
