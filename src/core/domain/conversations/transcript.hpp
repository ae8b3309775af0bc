// The conversation's history as the model reads it at the start of a turn. Each stored
// message carries its own model-facing form (`api_json`, written when it was stored);
// this puts those forms in reading order (a reply right after the message it read
// through, before what people posted while it ran), marks each person's message with
// its id when conversation people are open, and tells the model which earlier message
// a quoted reply answers.
//
// A stored message whose model-facing form does not read is left out rather than
// failing every later turn of the chat; a chat form that does not read only costs the
// row its context blocks. Quoted text cannot close the quote block or open another
// block: "</rux_quote>" is removed until none is left, and "<rux_" is neutralised.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/value.hpp>

#include "base/app_error.hpp"

namespace rux {
struct AppState;
struct ConversationRecord;
}  // namespace rux

namespace rux::conversations {

inline constexpr std::size_t kQuoteExcerptChars = 4000;

struct TurnTranscript {
  std::vector<boost::json::value> messages;
  std::optional<std::string> last_message_id;  // the row read last; none without rows
};

// One store read; everything else in memory. A store failure is answered mapped.
[[nodiscard]] Result<TurnTranscript> build_turn_transcript(const AppState& state,
                                                           const ConversationRecord& conversation,
                                                           bool mark_message_ids);

}  // namespace rux::conversations
