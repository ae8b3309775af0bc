#include "core/jobs/turn_jobs.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace rux::jobs {
namespace {

JobRecord job(const char* id, const char* type, JobStatus status) {
  JobRecord j;
  j.id = id;
  j.job_type = type;
  j.status = status;
  return j;
}

TEST(TurnJobs, TheFirstQueuedOrRunningTurnOfEitherKind) {
  EXPECT_TRUE(is_agent_turn_job("agent.workspace_turn"));
  EXPECT_FALSE(is_agent_turn_job("conversation.queue_advance"));

  const std::vector<JobRecord> done{job("a", "agent.turn", JobStatus::Succeeded),
                                    job("b", "sandbox.run", JobStatus::Running)};
  EXPECT_EQ(first_active_turn_job(done), std::nullopt);
  const std::vector<JobRecord> live{job("a", "agent.turn", JobStatus::Failed),
                                    job("b", "agent.workspace_turn", JobStatus::Queued),
                                    job("c", "agent.turn", JobStatus::Running)};
  EXPECT_EQ(first_active_turn_job(live)->id, "b");
}

}  // namespace
}  // namespace rux::jobs
