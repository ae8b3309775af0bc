// A person's emoji reactions to a conversation's messages. A reaction is one emoji of
// the compiled-in table, stored in its fully-qualified form, so every spelling of an
// emoji is the same reaction; a person may hold several emojis on one message, each
// once. Every add and removal is recorded as `conversation.reaction_changed` with the
// reaction, even when it changed nothing.
//
//   gate (404 "conversation people not found") -> no API key (403) -> the emoji
//     (422 `invalid_emoji`) -> readable conversation -> may converse in the space
//     -> an active participant, or (adding) a reader of a shared or channel thread who
//        may join (403 `not_a_participant` / `not_a_channel_member`)
//     -> not in an archived channel (409)
//     -> a live message that is no system notice (404 "message not found")
//     -> the reader joins -> the reaction and its event in one store write
#pragma once

#include <string_view>

#include "base/app_error.hpp"

namespace rux {
struct AppState;
struct Principal;
}  // namespace rux

namespace rux::conversations {

inline constexpr std::size_t kMaxEmojiBytes = 64;

// Blocking. Adds (`add`) or removes the caller's reaction `emoji`, given in any of its forms.
[[nodiscard]] Result<void> set_message_reaction(const AppState& state, const Principal& caller,
                                                std::string_view organisation_id, std::string_view workspace_id,
                                                std::string_view conversation_id, std::string_view message_id,
                                                std::string_view emoji, bool add);

}  // namespace rux::conversations
