// Erasing a placeholder on a data subject's request: every message stored under it
// becomes a tombstone in every version of its conversation, written by a pseudonymous
// author; its mirror copy is marked deleted; the placeholder goes; and
// `chat.placeholder_erased` is recorded with the number of messages erased.
//
// The routine can simply be repeated after a refusal or an interruption: the erasure
// entry keeps the first pseudonym and the running count, the index keeps what is left.
//
//   under the erasure lease ("erasure:<placeholder>"), conversation by conversation
//   (ascending id) under its placeholder lease and then its own lease:
//     a message by the placeholder (or by the pseudonym, left so by an earlier run)
//       -> tombstone in every version, mirror copy deleted, index entry removed
//     a message now written by someone else (handed over) -> index entry removed,
//       message untouched
//     an indexed message found nowhere -> older than 10 minutes: entry removed, mirror
//       copy deleted; younger: left (it is still being stored)
//   a pass that erased something is followed by another pass
//   finish: entries left -> 503 `message_arriving` (the placeholder stays or is put
//     back); else the event, with the erasure entry cleared in the same write
//
// A turn of the assistant in a conversation being erased answers 503 `conversation_busy`.
#pragma once

#include <string_view>

#include "base/app_error.hpp"
#include "records/enums.hpp"

namespace rux {
struct AppState;
}

namespace rux::placeholders {

enum class ErasureOutcome { Done, NothingToErase };

// Blocking. `reason` is recorded in the event ("admin" for the organisation's request).
[[nodiscard]] Result<ErasureOutcome> erase_placeholder_messages(const AppState& state, std::string_view organisation_id,
                                                                std::string_view placeholder_id, ChatPlatform platform,
                                                                std::string_view reason);

}  // namespace rux::placeholders
