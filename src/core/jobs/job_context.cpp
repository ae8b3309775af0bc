#include "core/jobs/job_context.hpp"

#include "core/jobs/job_transport.hpp"

namespace rux::jobs {

JobStopHandle::JobStopHandle() : shared_(std::make_shared<Shared>()) {}

std::optional<StopReason> JobStopHandle::reason() const {
  std::lock_guard lock(shared_->mu);
  return shared_->reason;
}

void stop_job(const JobStopHandle& handle, StopReason reason) {
  {
    std::lock_guard lock(handle.shared_->mu);
    if (!handle.shared_->reason) handle.shared_->reason = reason;
  }
  // Fired after the cell's lock is let go: the signal's callbacks take locks of their
  // own, and whoever sees the signal finds the reason already stored.
  handle.shared_->source.request_stop();
}

std::expected<void, std::string> JobContext::report_progress(boost::json::value value) {
  std::optional<std::string> failure;
  std::string job_id;
  const bool live = live_record->update([&](JobRecord& record) {
    record.progress = value;
    record.heartbeat_at = clock->now();
    job_id = record.id;
    if (auto saved = store->save_job(retention, record); !saved) failure = saved.error().text();
  });
  if (!live) return std::unexpected("the attempt has ended");
  if (failure) return std::unexpected(std::move(*failure));
  if (auto sent = transport->publish_job_event(job_id, "job.progress", std::move(value)); !sent)
    return std::unexpected(std::move(sent.error().message));
  return {};
}

}  // namespace rux::jobs
