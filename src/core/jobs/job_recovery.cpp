#include "core/jobs/job_recovery.hpp"

namespace rux::jobs {

namespace {

constexpr std::string_view kTurnJobType = "agent.turn";

}  // namespace

QueueResult<void> take_up_unfinished_jobs(JobQueue& queue, std::span<const JobRecord> open_jobs, Timestamp now) {
  for (const JobRecord& open : open_jobs) {
    JobRecord job = open;
    if (job.job_type == kTurnJobType) {
      job.status = JobStatus::Failed;
      job.error = kClosedBeforeReply;
      job.finished_at = now;
    } else if (job.status == JobStatus::Running) {
      job.status = JobStatus::Queued;
      job.started_at.reset();
      job.heartbeat_at.reset();
      job.attempt_token.reset();
      job.run_token.reset();
    } else {
      continue;
    }
    if (auto saved = queue.store()->save_job(queue.retention(), job); !saved) {
      std::string message = saved.error().text();
      return std::unexpected(JobQueueError{JobQueueError::Kind::Store, std::move(message), std::move(saved.error())});
    }
  }
  for (const JobRecord& open : open_jobs) {
    if (open.job_type == kTurnJobType) continue;
    JobRecord announced = open;
    if (announced.status == JobStatus::Running) announced.status = JobStatus::Queued;
    if (auto published = queue.publish_job(announced); !published) return published;
  }
  return {};
}

}  // namespace rux::jobs
