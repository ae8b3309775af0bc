// The end of every turn the model loop ran: the reply is assembled from what the loop
// left (parts, thinking, the model messages the turn added), stored unless the turn said
// nothing at all, and the run's stream is closed with `done` (the reply) or `error` (the
// loop's failure). A failed turn keeps what it said so far.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>

#include "base/app_error.hpp"
#include "core/agent/model/turn_failure.hpp"
#include "core/agent/tools/reply_file_links.hpp"
#include "core/agent/turn/model_loop.hpp"
#include "records/actor_ref.hpp"
#include "records/chat_message.hpp"
#include "records/conversation_records.hpp"

namespace rux {
struct AppState;
}

namespace rux::turn {

struct ReplyIngredients {
  std::string message_id;  // chosen before the turn
  std::string model;
  std::string agent_id;  // "rux" for the built-in assistant
  ActorRef acting_for;
  std::optional<std::string> in_reply_to;
  std::optional<std::string> read_through;  // the last message the turn's transcript read
  bool had_ask_outcome = false;
  // How the reply's file links find files beyond what the conversation named.
  tools::FileReach file_reach;
};

// The id of the reply's last successful quote_message call, trimmed.
[[nodiscard]] std::optional<std::string> reply_quote_id(const std::vector<ChatPart>& parts);

// Where the turn's own messages begin in the history: its context message (when it has
// one) at `added_from`, what the model loop appended from `loop_from`.
struct AddedMessages {
  std::size_t added_from = 0;
  std::size_t loop_from = 0;
};

// Blocking.
void finish_reply(const AppState& state, ConversationRecord& conversation, const ReplyIngredients& reply,
                  ModelLoopState& loop, AddedMessages added, const std::expected<void, TurnFailure>& outcome,
                  const SendRunEvent& send);

}  // namespace rux::turn
