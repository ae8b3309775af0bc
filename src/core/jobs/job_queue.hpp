// JobQueue: the handle through which the rest of the system puts work in the
// background, cancels it, and asks whether any worker takes a job type.
//
// The queue holds no jobs. `enqueue` writes a new JobRecord through the job store and
// then announces it on the transport, keeping the two steps apart: a job whose
// announcement failed stays stored and is listed by the store as unpublished, and
// enqueueing the same idempotency key again announces it again. A key is unique per
// (job type, organisation, key); while the store remembers it, the same key answers
// the job that holds it, `reused`, finished or not.
//
// The queue also carries the hook by which a request waits for a job without holding a
// thread: `watch_job_end` calls back once when the job reaches a final status (the
// worker reports every final write here), so a deferred answer can be completed from it.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

#include "base/time.hpp"
#include "base/uuid.hpp"
#include "core/jobs/job_transport.hpp"
#include "core/store/job_store.hpp"

namespace rux::jobs {

struct NewJob {
  std::string job_type;  // must obey the job type rule
  boost::json::value payload;  // the kind's input (job_payloads.hpp writes the known ones)
  std::optional<std::string> id;  // a new version-7 UUID when absent
  std::optional<std::string> idempotency_key;
  std::optional<std::string> organisation_id;
  std::optional<std::string> created_by;
  std::optional<std::string> resource_id;
  std::optional<std::uint32_t> max_attempts;  // 1 to 25; the kind's limit when absent
  std::optional<std::chrono::milliseconds> delay;  // not before now + delay
  std::optional<std::chrono::milliseconds> timeout;  // the kind's time limit when absent
  JobPriority priority = JobPriority::Normal;
};

struct EnqueuedJob {
  std::string job_id;
  std::optional<Timestamp> created_at;  // none when an existing job stands in
  bool reused = false;
  friend bool operator==(const EnqueuedJob&, const EnqueuedJob&) = default;
};

struct JobQueueError {
  enum class Kind { InvalidJob, Store, Transport };
  Kind kind = Kind::InvalidJob;
  std::string message;
  std::optional<store::StoreError> store_error;  // for Kind::Store
};
template <class T>
using QueueResult = std::expected<T, JobQueueError>;

inline constexpr std::chrono::seconds kJobRetention{604'800};  // 7 days
inline constexpr std::uint32_t kMaxAttemptsLimit = 25;

// The latest instant a stored record's time text holds (9999-12-31T23:59:59.999999999Z).
inline constexpr Timestamp kLatestStoredInstant{253'402'300'799, 999'999'999};
// t + d, held within the years 0000 to 9999 (kLatestStoredInstant when beyond it).
[[nodiscard]] Timestamp saturating_add(Timestamp t, std::chrono::milliseconds d);

class JobQueue {
 public:
  JobQueue(std::shared_ptr<store::JobStore> store, std::shared_ptr<JobTransport> transport,
           std::shared_ptr<const Clock> clock, std::shared_ptr<UuidV7Generator> ids,
           store::JobRetention retention = kJobRetention);

  [[nodiscard]] QueueResult<EnqueuedJob> enqueue(NewJob job);
  // Announces a stored job, then forgets its unpublished mark (a failure of that is
  // ignored: the job has reached the workers).
  [[nodiscard]] QueueResult<void> publish_job(const JobRecord& job);
  // Announces the job again when it is still queued; answers it as reused.
  [[nodiscard]] QueueResult<EnqueuedJob> publish_existing_job(std::string_view job_id);
  // Marks the job for cancellation in the store, then tells the workers.
  [[nodiscard]] QueueResult<void> cancel_job(std::string_view job_id);
  [[nodiscard]] QueueResult<bool> has_worker_for(std::string_view job_type);

  // Non-blocking. Calls `on_end` once with the job's record as stored with its final
  // status: on the worker thread that stored it, or at once on this thread when the
  // job has ended already. Answers the watch's id, or none when the job is not stored
  // (then `on_end` is never called).
  using OnJobEnd = std::function<void(const JobRecord&)>;
  [[nodiscard]] QueueResult<std::optional<std::uint64_t>> watch_job_end(std::string_view job_id, OnJobEnd on_end);
  // True when the watch was waiting and now never fires.
  bool unwatch_job_end(std::uint64_t watch_id);
  // Called by the worker after every final write of a job, once it is stored.
  void job_ended(const JobRecord& job);

  [[nodiscard]] const std::shared_ptr<store::JobStore>& store() const { return store_; }
  [[nodiscard]] const std::shared_ptr<JobTransport>& transport() const { return transport_; }
  [[nodiscard]] store::JobRetention retention() const { return retention_; }
  [[nodiscard]] const std::shared_ptr<const Clock>& clock() const { return clock_; }

 private:
  OnJobEnd take_watch(std::uint64_t watch_id);  // the callback, or none when not waiting

  std::shared_ptr<store::JobStore> store_;
  std::shared_ptr<JobTransport> transport_;
  std::shared_ptr<const Clock> clock_;
  std::shared_ptr<UuidV7Generator> ids_;
  store::JobRetention retention_;

  std::mutex watch_mu_;
  std::uint64_t next_watch_ = 0;
  std::map<std::uint64_t, std::pair<std::string, OnJobEnd>> watches_;
  std::multimap<std::string, std::uint64_t, std::less<>> watches_by_job_;
};

}  // namespace rux::jobs
