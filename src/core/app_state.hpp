// AppState: everything the service shares, built once at start-up and handed by shared
// pointer to every handler and worker. Its parts are injected (clock, randomness,
// stores), so tests assemble one over fakes.
#pragma once

#include <memory>

#include "base/link_rate_counter.hpp"
#include "base/random.hpp"
#include "base/sleeper.hpp"
#include "base/time.hpp"
#include "core/service_config.hpp"
#include "core/store/stores.hpp"

namespace rux {

class IssuerTokenVerifier;
class TimerQueue;
namespace jobs {
class JobQueue;
class JobRegistry;
}  // namespace jobs

struct AppState {
  std::shared_ptr<const ServiceConfig> config = std::make_shared<const ServiceConfig>();
  std::shared_ptr<const Clock> clock = SystemClock::shared();
  std::shared_ptr<Random> random = SystemRandom::shared();
  // The monotonic time and sleep of short waits inside a request (the store-read retry).
  std::shared_ptr<const Sleeper> sleeper = SystemSleeper::shared();
  // The store handles; a field stays null until its back end serves it.
  store::Stores stores;
  // Checks access tokens of the configured issuer; none where no issuer is configured.
  std::shared_ptr<const IssuerTokenVerifier> issuer_verifier;
  // The per-link and per-address counts of the share-link visitor routes.
  std::shared_ptr<LinkRateCounter> link_rate_counter = std::make_shared<LinkRateCounter>();

  // The timers that complete deferred answers (request time limits, long polls); the
  // program's owner starts them and stops them at shutdown. Without them (unit tests of
  // single layers, in-process benchmarks) requests run without a time limit.
  std::shared_ptr<TimerQueue> timers;

  // Background work: the queue every handler enqueues on (and waits on, through its
  // job-end watches), and the job types this process runs. Null where no worker runs.
  std::shared_ptr<jobs::JobQueue> job_queue;
  std::shared_ptr<const jobs::JobRegistry> job_registry;
};

}  // namespace rux
