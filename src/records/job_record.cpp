#include "records/job_record.hpp"

#include <algorithm>

#include "base/record_codec_impl.hpp"

RUX_RECORD_CODEC(rux::JobFailure)
RUX_RECORD_CODEC(rux::JobRecord)

namespace rux {

bool is_persons_job(const JobRecord& job, std::string_view organisation_id, std::string_view user_id) {
  return job.organisation_id && job.created_by && *job.organisation_id == organisation_id &&
         *job.created_by == user_id;
}

bool is_resources_job(const JobRecord& job, std::string_view resource_id) {
  return job.resource_id && *job.resource_id == resource_id;
}

std::vector<JobRecord> newest_jobs(std::vector<JobRecord> matches, std::size_t limit) {
  const std::size_t kept = std::min(limit, matches.size());
  std::partial_sort(matches.begin(), matches.begin() + static_cast<std::ptrdiff_t>(kept), matches.end(),
                    [](const JobRecord& a, const JobRecord& b) { return a.id > b.id; });
  matches.resize(kept);
  return matches;
}

}  // namespace rux
