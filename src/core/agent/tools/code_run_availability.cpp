#include "core/agent/tools/code_run_availability.hpp"

#include <limits>

#include "core/app_state.hpp"
#include "core/jobs/job_queue.hpp"

namespace rux::tools {

namespace {

constexpr std::string_view kCodeRunJobType = "code.run";

CodeExecutionStatus decided_now(const AppState& state, CodeExecutionStatus::State s,
                                std::optional<SandboxUnavailable> reason, std::string message) {
  return CodeExecutionStatus{s, reason, std::move(message), state.clock->now(), std::nullopt};
}

// Whether the report is older than the limit. A report so late that adding the limit
// leaves the range of times is fresh.
bool stale(const Timestamp& reported_at, std::uint64_t max_age_seconds, const Timestamp& now) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const std::int64_t limit = max_age_seconds > static_cast<std::uint64_t>(kMax) ? 0 : static_cast<std::int64_t>(max_age_seconds);
  if (reported_at.seconds > kMax - limit) return false;
  return reported_at.plus_seconds(limit) < now;
}

}  // namespace

CodeExecutionStatus agent_code_run_availability(const AppState& state, const CodeRunSettings& settings,
                                                const std::optional<CodeExecutionReport>& last_report,
                                                bool require_worker) {
  using State = CodeExecutionStatus::State;
  if (!settings.runs_code)
    return decided_now(state, State::Off, std::nullopt, "code execution isn't enabled on this installation");
  if (!state.job_queue) return decided_now(state, State::Off, std::nullopt, "the job queue isn't configured");
  if (!last_report)
    return decided_now(state, State::Unavailable, SandboxUnavailable::NotReporting,
                       "the sandbox service hasn't reported yet");
  if (stale(last_report->reported_at, settings.report_max_age_seconds, state.clock->now()))
    return decided_now(state, State::Unavailable, SandboxUnavailable::NotReporting,
                       "the sandbox service stopped reporting");
  if (require_worker) {
    auto served = state.job_queue->has_worker_for(kCodeRunJobType);
    if (!served || !*served)
      return decided_now(state, State::Unavailable, SandboxUnavailable::NoWorker, "no sandbox worker is running");
  }
  CodeExecutionStatus status;
  status.state = last_report->available ? State::Available : State::Unavailable;
  if (!last_report->available) status.reason = last_report->reason;
  status.message = last_report->message;
  status.checked_at = last_report->reported_at;
  status.report = last_report;
  return status;
}

SandboxStatus sandbox_status_of(const CodeExecutionStatus& status) {
  switch (status.state) {
    case CodeExecutionStatus::State::Available:
      return SandboxStatus{SandboxStatus::State::Available, std::nullopt};
    case CodeExecutionStatus::State::Unavailable:
      return SandboxStatus{SandboxStatus::State::Unavailable, status.reason};
    case CodeExecutionStatus::State::Off:
      break;
  }
  return SandboxStatus{SandboxStatus::State::NotOffered, std::nullopt};
}

}  // namespace rux::tools
