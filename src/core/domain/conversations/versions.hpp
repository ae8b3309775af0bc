// Editing a message and asking for another reply. Both keep what they replace: the
// message (or the reply) and everything after it become another version of that point
// of the conversation, and the assistant answers the new live line.
//
//   checks -> conversation (for a write) -> [edit: repeat? by turn key] -> agent, model
//     -> lease (fresh holder, waits up to 2 s for a running turn, else 409)
//     -> the message among the live ones -> role and author rules
//     -> the switch with its events (one store transaction) -> claim the run
//     -> enqueue the turn under the holder id -> the caller streams that run
//
// A failure before the switch gives the lease back and changes nothing; once the switch
// is written it stays, whatever follows.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"
#include "base/record_codec.hpp"
#include "core/domain/conversations/send.hpp"

namespace rux {
struct AppState;
struct Principal;
}  // namespace rux

namespace rux::conversations {

// The `quote` of an edit: left out keeps the edited message's quote (`given` false),
// null removes it, an object names the new one.
struct QuoteEdit {
  bool given = false;
  std::optional<QuoteInput> quote;
  friend bool operator==(const QuoteEdit&, const QuoteEdit&) = default;
};

struct EditMessage {
  std::string text = {};
  std::vector<std::string> attachments = {};
  std::optional<std::string> model = {};
  std::optional<std::string> client_message_id = {};
  QuoteEdit quote = {};
};
constexpr auto describe(codec::Tag<EditMessage>) {
  using R = EditMessage;
  using codec::field;
  return codec::record("EditMessage", field("text", &R::text), field("attachments", &R::attachments).optional_key(),
                       field("model", &R::model).defaulted(),
                       field("client_message_id", &R::client_message_id).defaulted(),
                       field("quote", &R::quote).defaulted())
      .deny_unknown_keys();
}

struct RegenerateMessage {
  std::optional<std::string> model = {};
};
constexpr auto describe(codec::Tag<RegenerateMessage>) {
  return codec::record("RegenerateMessage", codec::field("model", &RegenerateMessage::model).defaulted())
      .deny_unknown_keys();
}

// Blocking (the lease waits up to 2 s). Replaces the caller's message `message_id` with
// the edited text and starts the assistant's turn on it; a repeated `client_message_id`
// follows the first request's run and changes nothing.
[[nodiscard]] Result<StartedTurn> edit_agent_message(const AppState& state, const Principal& principal,
                                                     std::string_view organisation_id, std::string_view workspace_id,
                                                     std::string_view conversation_id, std::string_view message_id,
                                                     EditMessage body, std::optional<std::string_view> last_event_id);

// Blocking (the lease waits up to 2 s). Puts the assistant's reply `message_id` and what
// followed it aside and starts a turn that answers again from there.
[[nodiscard]] Result<StartedTurn> regenerate_agent_message(const AppState& state, const Principal& principal,
                                                           std::string_view organisation_id,
                                                           std::string_view workspace_id,
                                                           std::string_view conversation_id,
                                                           std::string_view message_id, RegenerateMessage body);

}  // namespace rux::conversations
