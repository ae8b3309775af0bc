// JobTransport: how announcements of stored jobs reach the workers, and the side
// traffic of the queue (job events for followers of a job, cancellation notices, the
// job types live workers take, dead letters).
//
// The transport never reads or writes job records: the job store is the authority on
// a job, and a notice is only a hint that may come twice. A worker claims notices as
// leased deliveries and settles each one: `ack` forgets it, `retry_after` hands it back
// after a delay, and a delivery left unsettled comes back by itself when its lease runs
// out. MemoryJobTransport (memory_job_transport.hpp) is the implementation.
//
// Every operation is blocking only where it says so (claim_deliveries may wait for
// work; the streams' next() waits for the next item).
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "base/time.hpp"
#include "records/job_record.hpp"

namespace rux::jobs {

// The announcement of a stored job, built from its record when it is published.
struct JobNotice {
  std::string id;
  std::string job_type;
  std::optional<Timestamp> not_before;  // carried, never looked at by the transport
  JobPriority priority = JobPriority::Normal;
  friend bool operator==(const JobNotice&, const JobNotice&) = default;
};
[[nodiscard]] JobNotice notice_of(const JobRecord& job);

// One event of a job's log: "job.status" or "job.progress" with its data; `seq` is set
// by publish_job_event: the job's own count, 1 for its first event, so a follower's
// position means the same in every job's log.
struct JobEvent {
  std::string name;
  boost::json::value data;
  std::uint64_t seq = 0;
};

struct TransportError {
  std::string message;
  friend bool operator==(const TransportError&, const TransportError&) = default;
};
template <class T>
using TransportResult = std::expected<T, TransportError>;

// One claimed notice. Settling never fails; settling a delivery whose lease already ran
// out (its notice went back to the queue) does nothing.
class JobDelivery {
 public:
  virtual ~JobDelivery() = default;
  [[nodiscard]] virtual const JobNotice& notice() const = 0;
  // How many times the transport handed out this job id, this time included.
  [[nodiscard]] virtual std::uint32_t delivery_count() const = 0;
  // The transport's number of this notice; it keeps it through every return.
  [[nodiscard]] virtual std::uint64_t delivery_id() const = 0;
  virtual void ack() = 0;
  virtual void retry_after(std::chrono::nanoseconds delay) = 0;
  virtual void extend_lease() = 0;
};
using JobDeliveryPtr = std::shared_ptr<JobDelivery>;

// A stream of items. next() blocks until an item comes, the stream ends (none) or
// `stop` is requested (none).
template <class T>
class ItemStream {
 public:
  virtual ~ItemStream() = default;
  [[nodiscard]] virtual std::optional<T> next(std::stop_token stop) = 0;
};
// Job events; a subscriber that fell behind gets one error item "event stream lagged: n".
// Besides the blocking next(), a follower that holds no thread of its own polls and asks
// to be woken: an open stream then costs nothing while the job is quiet.
class JobEventStream : public ItemStream<std::expected<JobEvent, std::string>> {
 public:
  enum class Polled { Item, Empty, Ended };
  // Non-blocking: the next item into `out`, or why there is none.
  [[nodiscard]] virtual Polled poll(std::expected<JobEvent, std::string>& out) = 0;
  // Calls `wake` once (at once when poll() would already answer something other than
  // Empty) when an item comes or the stream ends. It runs on the publisher's thread
  // and must be quick: post work elsewhere. A later call replaces an unfired `wake`.
  virtual void on_ready(std::function<void()> wake) = 0;
};
using CancellationStream = ItemStream<std::string>;
using DeadLetterStream = ItemStream<JobDeliveryPtr>;

struct QueueCounts {
  std::uint64_t queued = 0;
  std::uint64_t in_flight = 0;
  friend bool operator==(const QueueCounts&, const QueueCounts&) = default;
};

class JobTransport {
 public:
  virtual ~JobTransport() = default;

  // 0. Called once by the worker before anything else.
  [[nodiscard]] virtual TransportResult<void> prepare_kinds(std::span<const std::string> job_types) = 0;
  // 1. Queues the notice unless its job id is already queued, in flight or waiting for
  // a delayed return.
  [[nodiscard]] virtual TransportResult<void> publish(const JobNotice& notice) = 0;
  // 2. Queues the notice again under a new delivery id, whatever is queued already.
  [[nodiscard]] virtual TransportResult<void> republish(const JobNotice& notice) = 0;
  // 3.
  [[nodiscard]] virtual TransportResult<QueueCounts> queue_counts(std::string_view job_type,
                                                                  JobPriority priority) = 0;
  // 4. Blocking up to `wait` for the first delivery when none is there at once: at most
  // `max` deliveries of that type and priority, each leased. A requested `stop` ends the
  // wait early with what was found (nothing).
  [[nodiscard]] virtual TransportResult<std::vector<JobDeliveryPtr>> claim_deliveries(
      std::string_view job_type, JobPriority priority, std::size_t max, std::chrono::nanoseconds wait,
      std::stop_token stop = {}) = 0;
  // 5. Keeps the notice as a dead letter with why it was given up.
  [[nodiscard]] virtual TransportResult<void> dead_letter(const JobNotice& notice, const JobFailure& failure) = 0;
  // 6. Appends the event to the job's log and sends it to followers; answers its seq.
  [[nodiscard]] virtual TransportResult<std::uint64_t> publish_job_event(std::string_view job_id,
                                                                         std::string_view name,
                                                                         boost::json::value data) = 0;
  // 7. The job's logged events after `after`, then its live ones.
  [[nodiscard]] virtual TransportResult<std::unique_ptr<JobEventStream>> subscribe_job_events(
      std::string_view job_id, std::uint64_t after) = 0;
  // 8. Tells every listening worker to stop its attempt of the job.
  [[nodiscard]] virtual TransportResult<void> notify_cancel(std::string_view job_id) = 0;
  // 9. Deliveries the transport gave up on.
  [[nodiscard]] virtual TransportResult<std::unique_ptr<DeadLetterStream>> dead_letters() = 0;
  // 10. Job ids whose cancellation was announced from now on.
  [[nodiscard]] virtual TransportResult<std::unique_ptr<CancellationStream>> cancellations() = 0;
  // 11. Marks the type as taken by a live worker.
  [[nodiscard]] virtual TransportResult<void> announce_kind(std::string_view job_type) = 0;
  // 12.
  [[nodiscard]] virtual TransportResult<bool> kind_is_served(std::string_view job_type) = 0;
  // 13., 14. Small shared values.
  [[nodiscard]] virtual TransportResult<void> put_value(std::string_view key, std::string_view value) = 0;
  [[nodiscard]] virtual TransportResult<std::optional<std::string>> get_value(std::string_view key) = 0;
  // 15.
  [[nodiscard]] virtual bool is_up() const = 0;
};

}  // namespace rux::jobs
