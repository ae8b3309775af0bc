// Deleting one conversation for good with everything kept beside it: its people rows
// and indexes, the mention index entries of every version of every message, its channel
// link, its messages, versions, runs, queue and ratings, its placeholder message index
// entries (a placeholder left without messages goes too), its mirror thread, and the
// files the coding-agent harness kept under "agent-sessions/orgs/<org>/<conversation>/".
//
//   conversation lease     taken first (2 s); a live run holding it: not deleted (false)
//   placeholder lease      around the removal of the records (about 10 s, then 503
//                          `placeholder_busy`)
//   removal                one store write removes the conversation row and what goes
//                          with it and commits `conversation.deleted`; the steps before
//                          it can be repeated after a failure
//   harness files          deleted only once the removal succeeded, so a refused or
//                          failed deletion loses no file
//
// On any failure the conversation lease is given back (and the queue may move on): a
// deletion that did not happen must not keep the conversation's turns out for 30 s.
// On success it is not: the removal took the run records with it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/app_error.hpp"

namespace rux {
struct AppState;
struct ConversationRecord;
}  // namespace rux

namespace rux::conversations {

// "agent-sessions/orgs/<organisation_id>/<conversation_id>/".
[[nodiscard]] std::string agent_session_prefix(std::string_view organisation_id, std::string_view conversation_id);

// Deletes every blob under the conversation's harness prefix; 500 `internal` when the
// blob store fails. Nothing without a blob store.
[[nodiscard]] Result<void> discard_agent_sessions(const AppState& state, const ConversationRecord& conversation);

// Blocking. True: deleted; false: a live run holds the conversation and nothing changed.
// `actor_user_id` is who the event names.
[[nodiscard]] Result<bool> purge_conversation(const AppState& state, const ConversationRecord& conversation,
                                              std::optional<std::string_view> actor_user_id);

}  // namespace rux::conversations
