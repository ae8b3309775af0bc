// rateAgentMessage: a person's thumbs up or down on one of the assistant's messages, or
// the rating cleared. Each person holds at most one rating per message, and every
// change (a clear that finds nothing included) is recorded as
// `conversation.message_rated`, so ratings can be followed outside the conversation.
//
//   readable conversation (404) -> may converse in the space (its refusals)
//     -> the message among the live ones, readable (404 "message not found")
//     -> an assistant message (422 "only assistant messages can be rated")
//     -> the rating and its event in one store write
#pragma once

#include <optional>
#include <string_view>

#include "base/app_error.hpp"
#include "base/record_codec.hpp"
#include "records/chat_message.hpp"

namespace rux {
struct AppState;
struct Principal;
}  // namespace rux

namespace rux::conversations {

// `rating` null or left out clears the caller's rating.
struct RateMessage {
  std::optional<Feedback> rating;
};
constexpr auto describe(codec::Tag<RateMessage>) {
  return codec::record("RateMessage", codec::field("rating", &RateMessage::rating).defaulted()).deny_unknown_keys();
}

// Blocking.
[[nodiscard]] Result<void> rate_agent_message(const AppState& state, const Principal& caller,
                                              std::string_view organisation_id, std::string_view workspace_id,
                                              std::string_view conversation_id, std::string_view message_id,
                                              const RateMessage& body);

}  // namespace rux::conversations
