// Who may post among the people of a conversation, and how people and agents become its
// participants: by an invitation, or a person joining by themselves.
//
// A posting participant is an active person participant, or the service identity that
// created the conversation (posting through its API key). A person who is neither may
// still join by posting when the conversation is no private one, the person reads it,
// and for a channel thread the channel is not archived and lets the person post (an open
// channel lets every reader post; another only its members).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"
#include "core/domain/conversations/participants.hpp"
#include "records/chat_message.hpp"
#include "records/conversation_records.hpp"

namespace rux {
struct AppState;
struct Principal;
}  // namespace rux

namespace rux::conversations {

[[nodiscard]] bool is_posting_participant(const Principal& principal, const ConversationPeople& people);
// A person (never an API key) who takes no active part yet but may join.
[[nodiscard]] bool may_self_join(const Principal& principal, const ConversationPeople& people);

// The refusal of a caller who takes no active part: 403 `not_a_channel_member` "join the
// channel to post in it" for a person who reads a live channel thread without being a
// member of its channel, else 403 `not_a_participant` "join this conversation first".
[[nodiscard]] AppError require_participant_to_post(const Principal& principal, const ConversationPeople& people);

// 409 `invite_required` with `details.participants` naming the missing keys.
[[nodiscard]] AppError invite_required_error(const std::vector<std::string>& missing);

// 409 `channel_archived` "this channel is archived and read-only".
[[nodiscard]] AppError channel_archived_error();

// Each text that is no participant key taken as an agent id: "helper" -> "agent:helper".
[[nodiscard]] std::vector<std::string> normalise_participant_refs(const std::vector<std::string>& texts);

// A system message carrying `notice`, authored by the system as `rux`, made now.
[[nodiscard]] ChatMessage new_system_notice_message(const AppState& state, SystemNotice notice);

// A refusal that hides or forbids the conversation (403 or 404), not a refused agent.
[[nodiscard]] bool is_access_error(const AppError& error);

// Whether a list of texts names an agent's participant key; other texts are passed over.
[[nodiscard]] bool contains_agent_key(const std::vector<std::string>& texts);

// A read position of a conversation of `message_count` messages: 0 to
// max(message_count, 1) - 1, else 422 `validation_failed` at `last_read`, `out_of_range`.
[[nodiscard]] Result<std::int64_t> check_last_read(std::int64_t message_count, std::int64_t last_read);

// Blocking. Whether a person may still read the conversation, for work done for them
// outside their own requests: outside a space only its person; in a space an active user
// who is a member of the live space and whom the conversation's read rule admits.
[[nodiscard]] Result<bool> may_still_read_conversation(const AppState& state, const ConversationRecord& conversation,
                                                       std::string_view user_id);

// Blocking. Makes each key (texts that are no participant key are skipped) an active
// participant with its `conversation.participant_added` event: a stored record of the key
// is reused (joined and updated now, `added_by` the inviter, empty for a self-join; its
// pin, read position and archive mark kept), else a new one. Participants never stored
// are stored first. Then the notice, `invited` with the keys or `joined` without, and the
// member entries. A store failure ends it; what was written stays.
[[nodiscard]] Result<void> add_participants(const AppState& state, const Principal& principal,
                                            ConversationRecord& conversation, const ConversationPeople& people,
                                            const std::vector<std::string>& keys, bool joined);

// Blocking. The principal joins when it may (true); otherwise nothing is done (false).
[[nodiscard]] Result<bool> join_conversation(const AppState& state, const Principal& principal,
                                             ConversationRecord& conversation);

}  // namespace rux::conversations
