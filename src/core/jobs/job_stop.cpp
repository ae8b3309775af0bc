#include "core/jobs/job_stop.hpp"

namespace rux::jobs {

void stop_running_job(const JobStopHandle& handle, StopReason reason) {
  JobStopHandle::Shared& shared = *handle.shared_;
  std::lock_guard lock(shared.mu);
  if (!shared.reason) shared.reason = reason;
  shared.source.request_stop();
}

}  // namespace rux::jobs
