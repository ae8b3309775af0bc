#include "core/jobs/turn_jobs.hpp"

namespace rux::jobs {

std::optional<JobRecord> first_active_turn_job(std::span<const JobRecord> jobs) {
  for (const JobRecord& job : jobs)
    if (is_agent_turn_job(job.job_type) && (job.status == JobStatus::Queued || job.status == JobStatus::Running))
      return job;
  return std::nullopt;
}

}  // namespace rux::jobs
