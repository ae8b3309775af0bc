// The event pump of a run: takes the turn's events from the channel in order and appends
// each to the job's event log (the log the reply stream reads and resumes from). It is
// the log's only writer for the run. A `cancelled` error of a job that the worker
// interrupted (its time limit ran out, or the worker is stopping) is written as
// `interrupted`, so the person knows to send the message again.
#pragma once

#include <optional>

#include "core/agent/model/turn_failure.hpp"
#include "core/agent/turn/run_event_channel.hpp"

namespace rux::jobs {
struct JobContext;
}

namespace rux::turn {

inline constexpr std::string_view kInterruptedMessage = "The assistant was interrupted. Please send your message again.";

// Blocking until the channel's sending side is closed and drained. The code and message
// of the last `error` event, as written to the log; none without one. A failed append is
// dropped and the next event follows. Each event's data is logged as a reply stream frame
// carries it: the payload with the API's key aliasing (`alias`; none: keys as they are).
[[nodiscard]] std::optional<TurnFailure> forward_run_events(const jobs::JobContext& context, RunEventChannel& events,
                                                            AnswerKeyAlias alias = nullptr);

}  // namespace rux::turn
