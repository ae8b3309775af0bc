#include "core/agent/tools/code_run_availability.hpp"

#include <gtest/gtest.h>

#include "core/app_state.hpp"
#include "core/jobs/testing/job_test_support.hpp"

namespace rux::tools {
namespace {

using State = CodeExecutionStatus::State;

// The state holds the fixture's queue and a clock at `kNow`; the report age limit is a
// minute unless a case says otherwise.
class CodeRunAvailability : public jobs::testing::JobRunFixture {
 protected:
  static constexpr Timestamp kNow{1'800'000'000, 500};
  CodeRunAvailability() {
    app_.clock = std::make_shared<ManualClock>(kNow);
    app_.job_queue = queue_;
  }
  AppState app_;
};

TEST_F(CodeRunAvailability, TheFirstCheckThatFailsAnswers) {
  const CodeExecutionReport fresh_ok{kNow.plus_seconds(-60), true, std::nullopt, "ready"};
  const CodeExecutionReport swap{kNow.plus_seconds(-1), false, SandboxUnavailable::Swap, "nodes swap"};
  const CodeExecutionReport older{kNow.plus_nanos(-60'000'000'001), true, std::nullopt, "ready"};
  struct Case {
    const char* what;
    CodeRunSettings settings;
    bool queue;
    std::optional<CodeExecutionReport> report;
    bool worker_needed;
    State state;
    std::optional<SandboxUnavailable> reason;
    std::string message;
  };
  const CodeRunSettings on{true, 60};
  for (const Case& c : {
           Case{"switch off", {false, 60}, true, fresh_ok, false, State::Off, std::nullopt,
                "code execution isn't enabled on this installation"},
           Case{"no queue", on, false, fresh_ok, false, State::Off, std::nullopt, "the job queue isn't configured"},
           Case{"no report", on, true, std::nullopt, false, State::Unavailable, SandboxUnavailable::NotReporting,
                "the sandbox service hasn't reported yet"},
           Case{"report at the limit", on, true, fresh_ok, false, State::Available, std::nullopt, "ready"},
           Case{"a nanosecond older", on, true, older, false, State::Unavailable, SandboxUnavailable::NotReporting,
                "the sandbox service stopped reporting"},
           Case{"limit too large for a span", {true, std::uint64_t{1} << 63}, true, swap, false, State::Unavailable,
                SandboxUnavailable::NotReporting, "the sandbox service stopped reporting"},
           Case{"no worker", on, true, fresh_ok, true, State::Unavailable, SandboxUnavailable::NoWorker,
                "no sandbox worker is running"},
           Case{"the report decides", on, true, swap, false, State::Unavailable, SandboxUnavailable::Swap, "nodes swap"},
       }) {
    app_.job_queue = c.queue ? queue_ : nullptr;
    const CodeExecutionStatus status = agent_code_run_availability(app_, c.settings, c.report, c.worker_needed);
    EXPECT_EQ(status.state, c.state) << c.what;
    EXPECT_EQ(status.reason, c.reason) << c.what;
    EXPECT_EQ(status.message, c.message) << c.what;
    const bool by_report = c.message == "ready" || c.message == "nodes swap";
    EXPECT_EQ(status.checked_at, by_report ? c.report->reported_at : kNow) << c.what;
    EXPECT_EQ(status.report.has_value(), by_report) << c.what;
  }
}

TEST_F(CodeRunAvailability, AServedKindPassesTheWorkerCheckAndTheHelpFactsTellWhy) {
  ASSERT_TRUE(transport_->announce_kind("code.run"));
  const CodeExecutionReport ok{kNow, true, std::nullopt, "ready"};
  EXPECT_EQ(agent_code_run_availability(app_, {true, 60}, ok, true).state, State::Available);

  const CodeExecutionReport swap{kNow, false, SandboxUnavailable::Swap, "nodes swap"};
  HelpFactInputs inputs;
  inputs.sandbox = sandbox_status_of(agent_code_run_availability(app_, {true, 60}, swap, false));
  const HelpFacts facts = help_facts_from(inputs);
  ASSERT_FALSE(facts.notes.empty());
  EXPECT_EQ(facts.notes.back(), (std::pair<std::string, std::optional<std::string>>{
                                    "sandbox", "the sandbox's isolation check fails: the sandbox nodes use swap"}));
  EXPECT_EQ(sandbox_status_of(agent_code_run_availability(app_, {false, 60}, ok, false)).state,
            SandboxStatus::State::NotOffered);
}

}  // namespace
}  // namespace rux::tools
