// Finding a run (a turn's job, whose id is the run id) that a caller may see in a
// conversation, and stopping one.
//
// A run is visible when its job is a turn (`agent.turn`, `agent.workspace_turn`) of this
// conversation in the caller's organisation; while conversations with people are off,
// it must also have been started by the conversation's owner or the caller. Anything
// else reads as a missing run (404 "run not found"), so other runs are not revealed.
#pragma once

#include <string_view>

#include "base/app_error.hpp"
#include "records/job_record.hpp"

namespace rux {
struct AppState;
struct Principal;
struct ConversationRecord;
}  // namespace rux

namespace rux::conversations {

// Whether `job` is a turn of this conversation that the caller may see; while people
// are off only the owner's and the caller's own turns are.
[[nodiscard]] bool run_visible_to(const Principal& principal, const ConversationRecord& conversation,
                                  const JobRecord& job, bool people_on);

// Blocking. The run's job, or 404 `not_found` "run not found".
[[nodiscard]] Result<JobRecord> lookup_run(const AppState& state, const Principal& principal,
                                           const ConversationRecord& conversation, std::string_view run_id);

// Blocking. Asks the run to stop; a finished run is left alone. 503 `agent_unavailable`
// without a job queue, or when the queue does not take the request.
[[nodiscard]] Result<void> cancel_agent_run(const AppState& state, const Principal& principal,
                                            std::string_view workspace_id, std::string_view conversation_id,
                                            std::string_view run_id);

}  // namespace rux::conversations
