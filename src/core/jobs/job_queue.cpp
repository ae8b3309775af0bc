#include "core/jobs/job_queue.hpp"

#include <algorithm>
#include <vector>

#include "core/jobs/job_kinds.hpp"
#include "core/jobs/steady_after.hpp"

namespace rux::jobs {

namespace {

constexpr Timestamp kEarliestStoredInstant{-62'167'219'200, 0};  // 0000-01-01T00:00:00Z

JobQueueError store_failure(store::StoreError error) {
  std::string message = error.text();
  return JobQueueError{JobQueueError::Kind::Store, std::move(message), std::move(error)};
}

JobQueueError transport_failure(TransportError error) {
  return JobQueueError{JobQueueError::Kind::Transport, std::move(error.message), std::nullopt};
}

JobQueueError invalid(std::string message) {
  return JobQueueError{JobQueueError::Kind::InvalidJob, std::move(message), std::nullopt};
}

}  // namespace

Timestamp saturating_add(Timestamp t, std::chrono::milliseconds d) {
  // Whole seconds first (at most 9.3e15 of them), so no sum below leaves 64 bits.
  const std::int64_t seconds = d.count() / 1000;
  const std::int64_t millis = d.count() % 1000;
  const Timestamp sum = Timestamp{t.seconds + seconds, t.nanos}.plus_nanos(millis * 1'000'000);
  return std::clamp(sum, kEarliestStoredInstant, kLatestStoredInstant);
}

JobQueue::JobQueue(std::shared_ptr<store::JobStore> store, std::shared_ptr<JobTransport> transport,
                   std::shared_ptr<const Clock> clock, std::shared_ptr<UuidV7Generator> ids,
                   store::JobRetention retention)
    : store_(std::move(store)),
      transport_(std::move(transport)),
      clock_(std::move(clock)),
      ids_(std::move(ids)),
      retention_(retention) {}

QueueResult<EnqueuedJob> JobQueue::enqueue(NewJob request) {
  if (!job_type_is_valid(request.job_type)) return std::unexpected(invalid("invalid job type " + request.job_type));
  if (request.max_attempts && (*request.max_attempts < 1 || *request.max_attempts > kMaxAttemptsLimit))
    return std::unexpected(invalid("max_attempts must be 1-" + std::to_string(kMaxAttemptsLimit)));

  if (request.idempotency_key) {
    auto held =
        store_->find_job_by_key(request.job_type, optional_view(request.organisation_id), *request.idempotency_key);
    if (!held) return std::unexpected(store_failure(std::move(held.error())));
    if (*held) return publish_existing_job(**held);
  }

  const std::optional<KindLimits> limits = job_kind_limits(request.job_type);
  JobRecord job;
  job.max_attempts = request.max_attempts ? static_cast<std::int32_t>(*request.max_attempts)
                     : limits                 ? limits->max_attempts
                                              : 0;
  job.timeout_ms = request.timeout ? request.timeout->count()
                   : limits        ? std::chrono::duration_cast<std::chrono::milliseconds>(limits->timeout).count()
                                   : 0;
  job.created_at = clock_->now();
  job.id = request.id ? std::move(*request.id) : ids_->next().to_string();
  job.payload = std::move(request.payload);
  // A delay too large for the calendar still holds the job back: it waits until the
  // latest instant a record can carry, never runs at once.
  if (request.delay) job.not_before = saturating_add(job.created_at, *request.delay);
  job.job_type = std::move(request.job_type);
  job.organisation_id = std::move(request.organisation_id);
  job.created_by = std::move(request.created_by);
  job.resource_id = std::move(request.resource_id);
  job.idempotency_key = std::move(request.idempotency_key);
  job.priority = request.priority;
  job.status = JobStatus::Queued;

  auto existing = store_->enqueue_job(retention_, job);
  if (!existing) return std::unexpected(store_failure(std::move(existing.error())));
  // Another caller stored a job under the same key between the lookup and the insert.
  if (*existing) return publish_existing_job(**existing);

  if (auto published = publish_job(job); !published) return std::unexpected(std::move(published.error()));
  return EnqueuedJob{job.id, job.created_at, false};
}

QueueResult<void> JobQueue::publish_job(const JobRecord& job) {
  if (auto sent = transport_->publish(notice_of(job)); !sent) return std::unexpected(transport_failure(sent.error()));
  (void)store_->mark_job_published(job.id);
  return {};
}

QueueResult<EnqueuedJob> JobQueue::publish_existing_job(std::string_view job_id) {
  auto job = store_->get_job(job_id);
  if (!job) return std::unexpected(store_failure(std::move(job.error())));
  if (*job && (*job)->status == JobStatus::Queued)
    if (auto published = publish_job(**job); !published) return std::unexpected(std::move(published.error()));
  return EnqueuedJob{std::string(job_id), std::nullopt, true};
}

QueueResult<void> JobQueue::cancel_job(std::string_view job_id) {
  if (auto marked = store_->request_job_cancel(retention_, job_id); !marked)
    return std::unexpected(store_failure(std::move(marked.error())));
  if (auto told = transport_->notify_cancel(job_id); !told) return std::unexpected(transport_failure(told.error()));
  return {};
}

QueueResult<bool> JobQueue::has_worker_for(std::string_view job_type) {
  auto served = transport_->kind_is_served(job_type);
  if (!served) return std::unexpected(transport_failure(served.error()));
  return *served;
}

QueueResult<std::optional<std::uint64_t>> JobQueue::watch_job_end(std::string_view job_id, OnJobEnd on_end) {
  std::uint64_t watch_id;
  {
    std::lock_guard lock(watch_mu_);
    watch_id = ++next_watch_;
    watches_.try_emplace(watch_id, std::string(job_id), std::move(on_end));
    watches_by_job_.emplace(std::string(job_id), watch_id);
  }
  // Registered first, read second: a job that ends in between is reported by exactly
  // one of the two, whichever takes the watch out.
  auto job = store_->get_job(job_id);
  if (!job || !*job) {
    take_watch(watch_id);
    if (!job) return std::unexpected(store_failure(std::move(job.error())));
    return std::optional<std::uint64_t>();
  }
  if (job_status_is_terminal((*job)->status))
    if (OnJobEnd callback = take_watch(watch_id)) callback(**job);
  return std::optional<std::uint64_t>(watch_id);
}

bool JobQueue::unwatch_job_end(std::uint64_t watch_id) { return static_cast<bool>(take_watch(watch_id)); }

JobQueue::OnJobEnd JobQueue::take_watch(std::uint64_t watch_id) {
  std::lock_guard lock(watch_mu_);
  auto it = watches_.find(watch_id);
  if (it == watches_.end()) return {};
  auto [from, to] = watches_by_job_.equal_range(it->second.first);
  for (auto i = from; i != to; ++i)
    if (i->second == watch_id) {
      watches_by_job_.erase(i);
      break;
    }
  OnJobEnd callback = std::move(it->second.second);
  watches_.erase(it);
  return callback;
}

void JobQueue::job_ended(const JobRecord& job) {
  std::vector<OnJobEnd> callbacks;
  {
    std::lock_guard lock(watch_mu_);
    auto [from, to] = watches_by_job_.equal_range(job.id);
    for (auto i = from; i != to; ++i)
      if (auto it = watches_.find(i->second); it != watches_.end()) {
        callbacks.push_back(std::move(it->second.second));
        watches_.erase(it);
      }
    watches_by_job_.erase(from, to);
  }
  for (OnJobEnd& callback : callbacks) callback(job);
}

}  // namespace rux::jobs
