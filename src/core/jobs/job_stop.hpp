// The stop signal of a running job: a cancellation source the run's tasks watch, and a
// cell that keeps why it was stopped. Copies share both. The first reason given wins;
// later requests still find the signal triggered and change nothing.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

namespace rux::jobs {

enum class StopReason {
  Cancelled = 0,  // someone asked for the job to stop
  TimedOut = 1,   // the attempt ran past its time limit
  Shutdown = 2,   // the worker is shutting down
};

class JobStopHandle {
 public:
  JobStopHandle() : shared_(std::make_shared<Shared>()) {}

  [[nodiscard]] std::stop_token token() const { return shared_->source.get_token(); }
  // Why the job was stopped; none while it runs on.
  [[nodiscard]] std::optional<StopReason> reason() const {
    std::lock_guard lock(shared_->mu);
    return shared_->reason;
  }

 private:
  friend void stop_running_job(const JobStopHandle& handle, StopReason reason);
  struct Shared {
    std::stop_source source;
    mutable std::mutex mu;  // held while a reason is stored and the signal triggered
    std::optional<StopReason> reason;
  };
  std::shared_ptr<Shared> shared_;
};

// Stores `reason` unless a reason is already stored, then triggers the signal, which
// wakes every task waiting on the token.
void stop_running_job(const JobStopHandle& handle, StopReason reason);

}  // namespace rux::jobs
