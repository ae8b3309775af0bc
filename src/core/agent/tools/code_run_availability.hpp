// Whether code can run in the sandbox now, and why not: asked afresh for each agent
// turn (the help facts show the sandbox as off with the reason), and by the app
// approval gate and the agent sandbox. The answer never fails: every outcome is a state
// with an English message.
//
// In this order, the first answer wins: the installation does not run code (`off`);
// there is no job queue (`off`); the sandbox service never reported, or its last report
// is older than the age limit (`unavailable`, not_reporting); a running worker is
// required and none serves code runs (`unavailable`, no_worker); else what the report
// says.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/time.hpp"
#include "core/agent/tools/help_facts.hpp"

namespace rux {
struct AppState;
}

namespace rux::tools {

// The sandbox service's last capability report.
struct CodeExecutionReport {
  Timestamp reported_at;
  bool available = false;
  std::optional<SandboxUnavailable> reason;  // when not available
  std::string message;
};

struct CodeExecutionStatus {
  enum class State { Available, Off, Unavailable };
  State state = State::Off;
  std::optional<SandboxUnavailable> reason;  // only when unavailable
  std::string message;
  Timestamp checked_at;  // now, or the report's time when the report decided
  std::optional<CodeExecutionReport> report;  // when the report decided
};

struct CodeRunSettings {
  bool runs_code = false;  // the installation's sandbox switch
  // How old the last report may be; a value too large to be a time span counts as 0.
  std::uint64_t report_max_age_seconds = 0;
};

// Blocking: at most one ask of the job queue for a worker of `code.run`.
[[nodiscard]] CodeExecutionStatus agent_code_run_availability(const AppState& state, const CodeRunSettings& settings,
                                                              const std::optional<CodeExecutionReport>& last_report,
                                                              bool require_worker);

// The sandbox as the help facts see it.
[[nodiscard]] SandboxStatus sandbox_status_of(const CodeExecutionStatus& status);

}  // namespace rux::tools
