// Who may change a message waiting in a conversation's queue. While conversations with
// people are on, only the person who queued it edits or removes it; while they are off
// a conversation has one person, and whoever may write to it may change any of its
// waiting messages (the caller checks that right before asking here).
#pragma once

#include "base/app_error.hpp"
#include "records/chat_queue_records.hpp"

namespace rux {

struct AppState;
struct Principal;

// 403 `not_your_queued_message` "only the person who queued a message edits or removes it".
[[nodiscard]] AppError not_your_queued_message();

// Blocking: the release gate when the caller did not queue the message. Its error is
// passed on unchanged.
[[nodiscard]] Result<void> check_queue_owner(const AppState& state, const Principal& caller,
                                             const QueuedMessageRecord& message);

}  // namespace rux
