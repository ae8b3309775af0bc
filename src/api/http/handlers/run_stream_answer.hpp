// The answer of a route that starts or follows a run: 200 `text/event-stream` of the
// run's events after position `after`, the run id in `rux-run-id`.
#pragma once

#include <cstdint>

#include "api/http/handler.hpp"
#include "records/conversation_records.hpp"
#include "records/job_record.hpp"

namespace rux {
struct AppState;
struct Principal;
}  // namespace rux

namespace rux::http {

[[nodiscard]] Result<Stream> stream_run(const AppState& state, const Principal& caller, const JobRecord& job,
                                        const ConversationRecord& conversation, std::uint64_t after);

}  // namespace rux::http
