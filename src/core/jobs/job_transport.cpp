#include "core/jobs/job_transport.hpp"

namespace rux::jobs {

JobNotice notice_of(const JobRecord& job) {
  return JobNotice{job.id, job.job_type, job.not_before, job.priority};
}

}  // namespace rux::jobs
