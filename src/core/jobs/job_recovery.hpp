// Taking up the jobs a previous process left open.
//
// The job store outlives the process (SQLite on the desktop) but the transport does
// not: notices, leases and delivery counts are gone after a restart. Before the worker
// starts, the start-up hands the store's open jobs (queued or running, in id order)
// here. An assistant turn cannot be resumed and ends failed "interrupted"; any other
// job that was running goes back to the queue without its tokens, keeping its
// attempts (the interrupted attempt counts); then every job but the turns is announced
// again. No status event is published and no finish hook called for these jobs.
#pragma once

#include <span>

#include "base/time.hpp"
#include "core/jobs/job_queue.hpp"
#include "records/job_record.hpp"

namespace rux::jobs {

inline const JobFailure kClosedBeforeReply{"interrupted", "Rux was closed before the reply finished."};

// Blocking; the first failed write or announcement ends it with that error.
[[nodiscard]] QueueResult<void> take_up_unfinished_jobs(JobQueue& queue, std::span<const JobRecord> open_jobs,
                                                        Timestamp now);

}  // namespace rux::jobs
