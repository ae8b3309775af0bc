// MemoryJobTransport: the job transport of one process, all of it in memory.
//
// Queues per (job type, priority) of (delivery id, notice), each with the set of job ids
// it guards, so that a job is queued once however often it is announced; a table of
// leased deliveries; delayed returns; per-job event logs, which followers read by
// position and which wake them when an event comes; a broadcast channel of
// cancellations; the announced job types; a few shared values. One mutex of
// its own guards the state, never held across a wait and never the store's.
//
// Leases and delays are measured on the injected Sleeper's monotonic time. Expired
// leases and due returns go back to the back of their queue at the next claim (or
// queue count) that looks; a waiting claim looks at least every 50 ms and at once when
// something is published or handed back.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/sleeper.hpp"
#include "core/jobs/job_transport.hpp"

namespace rux::jobs {

// Bounds on what the transport keeps; without them nothing is ever dropped.
struct TransportRetention {
  std::size_t max_dead_letters = 100;
  std::chrono::nanoseconds event_log_ttl = std::chrono::seconds(600);  // after a job's final status
};

struct MemoryTransportSettings {
  std::chrono::nanoseconds lease_time = std::chrono::seconds(30);
  std::optional<TransportRetention> retention = TransportRetention{};
  std::size_t cancellation_capacity = 256;
};

class MemoryJobTransport final : public JobTransport {
 public:
  explicit MemoryJobTransport(MemoryTransportSettings settings = {},
                              std::shared_ptr<const Sleeper> sleeper = SystemSleeper::shared());
  ~MemoryJobTransport() override;  // ends every open stream
  MemoryJobTransport(const MemoryJobTransport&) = delete;
  MemoryJobTransport& operator=(const MemoryJobTransport&) = delete;

  TransportResult<void> prepare_kinds(std::span<const std::string> job_types) override;
  TransportResult<void> publish(const JobNotice& notice) override;
  TransportResult<void> republish(const JobNotice& notice) override;
  TransportResult<QueueCounts> queue_counts(std::string_view job_type, JobPriority priority) override;
  TransportResult<std::vector<JobDeliveryPtr>> claim_deliveries(std::string_view job_type, JobPriority priority,
                                                                std::size_t max, std::chrono::nanoseconds wait,
                                                                std::stop_token stop = {}) override;
  TransportResult<void> dead_letter(const JobNotice& notice, const JobFailure& failure) override;
  TransportResult<std::uint64_t> publish_job_event(std::string_view job_id, std::string_view name,
                                                   boost::json::value data) override;
  TransportResult<std::unique_ptr<JobEventStream>> subscribe_job_events(std::string_view job_id,
                                                                        std::uint64_t after) override;
  TransportResult<void> notify_cancel(std::string_view job_id) override;
  TransportResult<std::unique_ptr<DeadLetterStream>> dead_letters() override;
  TransportResult<std::unique_ptr<CancellationStream>> cancellations() override;
  TransportResult<void> announce_kind(std::string_view job_type) override;
  TransportResult<bool> kind_is_served(std::string_view job_type) override;
  TransportResult<void> put_value(std::string_view key, std::string_view value) override;
  TransportResult<std::optional<std::string>> get_value(std::string_view key) override;
  bool is_up() const override;

  // The switch no interface operation has: a transport that is down refuses publishing,
  // claiming, events, cancellations and dead letters with "transport is down".
  void set_up(bool up);
  // The kept dead letters, oldest first.
  [[nodiscard]] std::vector<std::pair<JobNotice, JobFailure>> kept_dead_letters() const;
  // Whether the job has an event log (it is dropped event_log_ttl after its final status).
  [[nodiscard]] bool has_event_log(std::string_view job_id) const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace rux::jobs
