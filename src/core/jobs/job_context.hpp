// What one attempt of a job hands its handler: the JobContext with its stop signal and
// live record, and the RunOutcome the handler yields.
//
// A handler's body runs on a thread of its own while the worker's supervisor beats the
// heartbeat, watches the time limit and waits for a stop. The body stops cooperatively:
// it watches stop_signal() (an I/O body cancels its outgoing call from a
// std::stop_callback on it) and yields Stopped. It yields Failed for what retrying
// cannot mend and Error for what it may.
//
// The live record is the attempt's working copy: report_progress and the heartbeat
// save it, and the outcome is written from it. Once the attempt is settled the live
// record is fenced: a body that outlived its grace period can no longer write progress
// over the stored outcome.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include <boost/json/value.hpp>

#include "base/time.hpp"
#include "core/store/job_store.hpp"
#include "records/job_record.hpp"

namespace rux {
struct AppState;
}

namespace rux::jobs {

class JobTransport;

// Why an attempt was told to stop; the first reason given wins.
enum class StopReason { Cancelled, TimedOut, Shutdown };

// An attempt's stop signal and the cell that says why it fired. Copies share both.
class JobStopHandle {
 public:
  JobStopHandle();
  [[nodiscard]] std::stop_token token() const { return shared_->source.get_token(); }
  [[nodiscard]] std::optional<StopReason> reason() const;
  [[nodiscard]] bool same_as(const JobStopHandle& other) const { return shared_ == other.shared_; }

 private:
  friend void stop_job(const JobStopHandle& handle, StopReason reason);
  struct Shared {
    mutable std::mutex mu;
    std::optional<StopReason> reason;
    std::stop_source source;
  };
  std::shared_ptr<Shared> shared_;
};

// Stores `reason` unless one is stored, then fires the signal (again: no effect).
void stop_job(const JobStopHandle& handle, StopReason reason);

// The attempt's working copy of its record.
class LiveRecord {
 public:
  explicit LiveRecord(JobRecord record) : record_(std::move(record)) {}
  // Runs `change` on the record under the lock, unless the attempt is settled; answers
  // whether it ran. The lock is held for the whole of `change`, store writes included.
  template <class Change>
  bool update(Change&& change) {
    std::lock_guard lock(mu_);
    if (fenced_) return false;
    change(record_);
    return true;
  }
  // Ends every later update and answers the record as it stands.
  [[nodiscard]] JobRecord fence() {
    std::lock_guard lock(mu_);
    fenced_ = true;
    return record_;
  }
  [[nodiscard]] JobRecord copy() const {
    std::lock_guard lock(mu_);
    return record_;
  }

 private:
  mutable std::mutex mu_;
  JobRecord record_;
  bool fenced_ = false;
};

struct JobContext {
  store::JobRetention retention{};  // for the handler's own store writes
  std::shared_ptr<LiveRecord> live_record;
  std::shared_ptr<const JobRecord> snapshot;  // the record as the run started
  JobStopHandle stop;
  std::shared_ptr<JobTransport> transport;
  std::shared_ptr<store::JobStore> store;
  std::shared_ptr<AppState> app_context;
  Timestamp deadline;  // when the attempt's time limit runs out
  std::shared_ptr<const Clock> clock;

  [[nodiscard]] std::stop_token stop_signal() const { return stop.token(); }
  [[nodiscard]] std::optional<StopReason> stop_reason() const { return stop.reason(); }

  // Blocking. Saves `value` as the record's progress (with a heartbeat) and publishes it
  // as a "job.progress" event; answers the first failure. Refused once the attempt is
  // settled.
  [[nodiscard]] std::expected<void, std::string> report_progress(boost::json::value value);
};

// What a run yields. Panicked is the worker's own: a handler that threw.
struct RunOutcome {
  enum class Kind { Succeeded, Failed, Error, Stopped, Panicked };
  Kind kind = Kind::Stopped;
  boost::json::value value;  // Succeeded: becomes the result (null: none)
  JobFailure failure;        // Failed
  std::string message;       // Error

  [[nodiscard]] static RunOutcome succeeded(boost::json::value value = nullptr) {
    return RunOutcome{Kind::Succeeded, std::move(value), {}, {}};
  }
  [[nodiscard]] static RunOutcome failed(JobFailure failure) {
    return RunOutcome{Kind::Failed, nullptr, std::move(failure), {}};
  }
  [[nodiscard]] static RunOutcome error(std::string message) {
    return RunOutcome{Kind::Error, nullptr, {}, std::move(message)};
  }
  [[nodiscard]] static RunOutcome stopped() { return RunOutcome{Kind::Stopped, nullptr, {}, {}}; }
  [[nodiscard]] static RunOutcome panicked() { return RunOutcome{Kind::Panicked, nullptr, {}, {}}; }
};

}  // namespace rux::jobs
