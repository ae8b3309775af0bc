// run_one_job: carries one claimed delivery through one attempt of its job.
//
// It reads the record (the store is the authority; the delivery is a hint), decides
// what the delivery may do (job_decisions.hpp), takes the attempt with the store's
// compare-and-set writes so that of several deliveries only one runs, then runs the
// handler's body on a thread of its own while this thread supervises it: a heartbeat
// every heartbeat_interval (lease, record, cancellation check), the time limit, and a
// shutdown. It ends by writing the outcome, publishing a "job.status" event, calling
// the handler's finish hook, and settling the delivery.
//
// A body that ignores its stop for stop_grace is abandoned: its thread is left to end
// on its own, and its live record is fenced before the outcome is written, so nothing
// it reports later reaches the store.
#pragma once

#include <memory>

#include "core/jobs/job_handler.hpp"
#include "core/jobs/job_transport.hpp"
#include "core/jobs/job_worker.hpp"

namespace rux::jobs {

// Blocking, on the job's own thread; ends with the delivery settled (a final write
// that keeps failing keeps it retrying, and the delivery leased, until it is stored).
void run_one_job(const WorkerInputs& inputs, const std::shared_ptr<JobHandler>& handler, const JobPolicy& policy,
                 const JobDeliveryPtr& delivery);

// Blocking: settles a delivery the transport gave up on. A job still queued or running
// becomes dead with "max_deliveries"; a dead one goes to the dead letters again.
void handle_dead_letter(const WorkerInputs& inputs, const JobDeliveryPtr& delivery);

}  // namespace rux::jobs
