// deleteConversation: the caller's chat removed for good (chats have no trash), with its
// messages in every version, its queue, its ratings and its harness files.
//
//   the caller must be able to write in it: 404 `not_found`, 403 `not_a_participant`
//     "join this conversation first", 409 `channel_archived` "this channel is archived
//     and read-only", and the space's own refusals
//   while conversations with people are on, only its creator deletes it: 403
//     `forbidden` "only its creator deletes a conversation; leave it instead"
//   an assistant still answering: 409 `run_in_progress` after about 2 s, nothing deleted
//   another change to its placeholder messages: 503 `placeholder_busy` after about
//     10 s, nothing deleted
//
// The removal itself is purge_conversation (purge.hpp).
#pragma once

#include <string_view>

#include "base/app_error.hpp"

namespace rux {
struct AppState;
struct Principal;
}  // namespace rux

namespace rux::conversations {

// Blocking: up to about 2 s for the conversation's lease and 10 s for its placeholder lease.
[[nodiscard]] Result<void> delete_conversation(const AppState& state, const Principal& caller,
                                               std::string_view organisation_id, std::string_view workspace_id,
                                               std::string_view conversation_id);

}  // namespace rux::conversations
