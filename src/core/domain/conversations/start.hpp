// Starting an empty conversation in a space for the caller: without a body the caller's
// private chat with the built-in assistant; with participants a conversation with the
// named members and agents; with a channel a thread in it. While the release gate for
// conversations with people is closed only the plain chat is offered: naming
// participants or a visibility is refused before anything else is checked.
//
// Roads, chosen once the request checked out (nothing is written before):
//   channel_id given                               -> channel thread (named)
//   visibility "channel" without channel_id        -> 422
//   visibility "workspace" and channels open       -> thread of the default channel
//   people open, a person's agent conversation     -> the space's agent-conversation
//                                                     channel, else plain ("workspace"
//                                                     when the space shares them)
//   otherwise                                      -> plain, as asked ("private")
// The plain road writes the record with its `conversation.created` event, then the
// participant records with one `conversation.participant_added` each, then the people
// bookkeeping. Each is one store write; an earlier one stays when a later one fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"
#include "base/record_codec.hpp"
#include "core/domain/conversations/views.hpp"

namespace rux {

struct AppState;
struct Principal;

struct CreateConversation {
  std::vector<std::string> participants;  // participant keys of the others
  std::optional<ConversationVisibility> visibility;
  std::optional<std::string> title;
  std::optional<std::string> channel_id;
};
constexpr auto describe(codec::Tag<CreateConversation>) {
  using R = CreateConversation;
  using codec::field;
  return codec::record("CreateConversation", field("participants", &R::participants).defaulted(),
                       field("visibility", &R::visibility).defaulted(), field("title", &R::title).defaulted(),
                       field("channel_id", &R::channel_id).defaulted())
      .deny_unknown_keys();
}

inline constexpr std::size_t kConversationTitleMaxChars = 200;
inline constexpr std::size_t kMaxListedParticipants = 20;

// The body of createConversation: empty or white space is every field absent; else the
// object (or the array by position) with no other or repeated key and nothing after it.
// A fault is 422 `validation_failed` "invalid request body: <what and where>".
[[nodiscard]] Result<CreateConversation> read_create_conversation(std::string_view body);

// The entries trimmed, each a participant key, repeats kept once at their first place,
// at most 20 distinct.
[[nodiscard]] Result<std::vector<std::string>> parse_participant_list(const std::vector<std::string>& entries);

// Blocking. The view of the new conversation as the caller sees it.
[[nodiscard]] Result<ConversationView> start_conversation(const AppState& state, const Principal& caller,
                                                          std::string_view organisation_id,
                                                          std::string_view workspace_id, CreateConversation body);

}  // namespace rux
