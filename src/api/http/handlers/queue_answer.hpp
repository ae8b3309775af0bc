// The answer of a route that queued a message: the entry as `QueuedMessage` with the
// route's status, and `rux-run-id` only when this very entry started at once (an older
// entry that started instead names no run of this message's).
#pragma once

#include <cstdint>

#include "api/http/handler.hpp"
#include "core/domain/conversations/queue.hpp"

namespace rux::http {

[[nodiscard]] Reply<QueuedMessage> answer_queued_message(std::uint16_t status,
                                                         const conversations::QueuedAnswer& answer);

// The same answer already written, for routes whose other answers are written otherwise.
[[nodiscard]] Response queued_message_response(std::uint16_t status, const conversations::QueuedAnswer& answer);

}  // namespace rux::http
