// The two job kinds of an assistant turn, `agent.turn` (the built-in assistant) and
// `agent.workspace_turn` (a space agent), and the questions asked about them.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "records/job_record.hpp"

namespace rux::jobs {

inline constexpr std::string_view kAgentTurnJob = "agent.turn";
inline constexpr std::string_view kSpaceAgentTurnJob = "agent.workspace_turn";

[[nodiscard]] constexpr bool is_agent_turn_job(std::string_view job_type) {
  return job_type == kAgentTurnJob || job_type == kSpaceAgentTurnJob;
}

// The first turn job of the list, in its order, that is queued or running.
[[nodiscard]] std::optional<JobRecord> first_active_turn_job(std::span<const JobRecord> jobs);

}  // namespace rux::jobs
