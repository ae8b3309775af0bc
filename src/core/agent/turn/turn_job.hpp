// The body of an `agent.turn` job: announces the run on the conversation's live stream,
// writes it into the turn index, checks again who the turn acts for, runs the turn,
// tells the flow trigger that started it how it ended, announces the run's end and moves
// the conversation's queue on. Nothing here retries: a failed turn is an outcome, and
// every step after the turn is best effort and never changes it.
#pragma once

#include <optional>
#include <string_view>

#include "base/app_error.hpp"
#include "core/agent/turn/turn_runner.hpp"
#include "core/jobs/job_context.hpp"
#include "core/jobs/job_payloads.hpp"
#include "records/enums.hpp"

namespace rux {
struct AppState;
struct Principal;
}  // namespace rux

namespace rux::turn {

inline constexpr std::string_view kQueueAdvanceJobKind = "conversation.queue_advance";
inline constexpr std::string_view kQueueAdvanceKeyPrefix = "queue-advance:";

// Blocking. The actor a queued job runs as, checked again now: a person who can still
// act in the organisation (else 401 `unauthenticated`), or an enabled service identity
// (else 403 `service_identity_disabled`).
[[nodiscard]] Result<Principal> authenticate_job_actor(const AppState& state, std::string_view organisation_id,
                                                       std::string_view principal_id, MemberType principal_type);

// The queue's pause reason for a turn's outcome; none when it completed.
[[nodiscard]] std::optional<QueuePauseReason> queue_failure_reason(const TurnOutcome& outcome);

// The error code a flow trigger hears: none for a completed turn, "cancelled" for a
// stopped one, a failure's own code when it is "cancelled", "billing_restricted" or
// "usage_limit_reached", else "agent_error".
[[nodiscard]] std::optional<std::string> trigger_step_error_code(const TurnOutcome& outcome);

// Blocking, on the job's thread.
[[nodiscard]] jobs::RunOutcome run_agent_turn_job(jobs::JobContext& context, const jobs::AgentTurnPayload& payload,
                                                  const TurnServices& services);

}  // namespace rux::turn
