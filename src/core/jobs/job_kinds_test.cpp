#include "core/jobs/job_kinds.hpp"

#include <gtest/gtest.h>

#include <string>

namespace rux::jobs {
namespace {

TEST(JobTypeRule, NamesTable) {
  std::string sixty_four(64, 'a');
  sixty_four[31] = '.';
  std::string sixty_five = sixty_four;
  sixty_five.push_back('c');
  struct Case {
    std::string name;
    bool valid;
  };
  const Case cases[] = {
      {"", false},
      {sixty_four, true},
      {sixty_five, false},
      {".agent", false},
      {"agent.", false},
      {"agent..turn", false},
      {".", false},
      {"high", false},
      {"high.turn", false},
      {"agent.high", false},
      {"agent.high.turn", false},
      {"higher.thigh.highs", true},  // segments that only begin or end with the word
      {"Agent.turn", false},
      {"agent-turn", false},
      {"agent turn", false},
      {"agent.tür", false},
      {"workflow.step.code.v2", true},
      {"code.run.reached", true},
      {"file_scan.v1", true},
      {"9.0", true},
  };
  for (const Case& c : cases) EXPECT_EQ(job_type_is_valid(c.name), c.valid) << '"' << c.name << '"';
}

TEST(JobKindLimits, ExactLookupOnly) {
  using std::chrono::seconds;
  struct Case {
    const char* name;
    std::optional<KindLimits> limits;
  };
  const Case cases[] = {
      {"agent.turn", KindLimits{seconds(3600), 1}},
      {"workflow.start", KindLimits{seconds(300), 8}},
      {"workflow.start.v3", KindLimits{seconds(300), 8}},
      {"workflow.step.record.v3", KindLimits{seconds(300), 8}},
      {"search.extract", KindLimits{seconds(120), 3}},
      {"sandbox.session", KindLimits{seconds(18000), 5}},
      {"sandbox.environment_build", KindLimits{seconds(5400), 2}},
      {"workflow.step.code", std::nullopt},  // step kinds exist only with their version
      {"Agent.turn", std::nullopt},
      {"agent.turn ", std::nullopt},
      {"agent", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(job_kind_limits(c.name), c.limits) << c.name;
}

}  // namespace
}  // namespace rux::jobs
