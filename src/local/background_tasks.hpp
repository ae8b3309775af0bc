// The background tasks of the Local organisation: the job worker and the event relay
// (local/event_relay.hpp) today, the space-deletion sweeper when it arrives. Each runs on
// a thread of its own until the shared shutdown signal fires; they hold their own
// shared references to what they use, so a start that fails after spawning them leaves
// them running.
//
// Shutdown comes in stages: the program first stops taking requests, then fires the
// signal here; each task winds down its own way (the job worker lets running jobs
// finish for a while, then tells them to stop; the event relay finishes the consumer call
// in hand) and stop() waits for all of them.
#pragma once

#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace rux::local {

class BackgroundTasks {
 public:
  BackgroundTasks() = default;
  ~BackgroundTasks();  // stop()
  BackgroundTasks(const BackgroundTasks&) = delete;
  BackgroundTasks& operator=(const BackgroundTasks&) = delete;

  // The signal every task watches.
  [[nodiscard]] std::stop_token shutdown_signal() const { return shutdown_.get_token(); }

  // Non-blocking: runs `body` on a new thread with the shutdown signal. After stop() the
  // body is not started.
  void spawn(std::string name, std::function<void(std::stop_token)> body);

  // Blocking: fires the signal and waits for every task to return. Idempotent.
  void stop();

  // The names of the tasks spawned so far, in order.
  [[nodiscard]] std::vector<std::string> names() const;

 private:
  std::stop_source shutdown_;
  mutable std::mutex mu_;
  bool stopped_ = false;
  std::vector<std::pair<std::string, std::thread>> tasks_;
};

}  // namespace rux::local
