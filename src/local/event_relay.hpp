// The event relay: passes every committed outbox event to the consumer chain, in the
// chain's order, and marks it published once the chain is done with it.
//
// A pass pages the unpublished events of all 16 shards of each outbox, lowest id
// first, created up to now. Each event goes to the consumers it has not yet been through; when the last is
// done the event is marked published with `retention`, after which the store's purge
// removes it.
//
// A consumer failure: the event stays unpublished and the consumers after the failing
// one wait for it; the failing consumer gets it again on the first pass at least
// retry_delay (doubling with each failure) later. Once it has failed 1 + max_retries()
// times the relay gives up on the event for that consumer and goes on down the chain,
// so no event stays unpublished for good. Events behind a waiting one are not held
// up. What an event has been through lives in memory only: after a restart an event
// not yet marked published goes through the whole chain again.
//
// The loop runs a pass, then waits for the outbox bell (a write committed events), the
// period, the next retry that falls due, or the shutdown signal. An outbox whose store
// does not ring the bell is read at the period. At shutdown the event
// in hand finishes its consumer call and the loop returns without starting another.
//
// The search index checkpoint shares this task once the search index exists; without
// one there is nothing to checkpoint.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "base/sleeper.hpp"
#include "base/time.hpp"
#include "core/events/outbox_consumer.hpp"
#include "core/store/outbox_bell.hpp"
#include "core/store/outbox_store.hpp"

namespace rux {
struct AppState;
}

namespace rux::local {

struct RelaySettings {
  std::chrono::nanoseconds period = std::chrono::seconds(5);
  std::chrono::nanoseconds retry_delay = std::chrono::seconds(1);
  std::uint64_t page_size = 100;
  // How long a published event is kept before the purge removes it.
  std::chrono::nanoseconds retention = std::chrono::hours(24);
};

struct RelayInputs {
  // Every outbox that writes commit events to, each read in turn.
  std::vector<std::shared_ptr<store::OutboxStore>> outboxes;
  std::vector<std::shared_ptr<events::OutboxConsumer>> consumers;  // in order
  std::shared_ptr<const Clock> clock;
  std::shared_ptr<const Sleeper> sleeper;
  std::shared_ptr<store::OutboxBell> bell;
  RelaySettings settings{};
};

class OutboxRelay {
 public:
  explicit OutboxRelay(RelayInputs inputs);

  // One pass over every shard; stops early when `stop` is requested.
  void pass(const std::stop_token& stop);

  // Blocking: passes until `stop` is requested.
  void run(const std::stop_token& stop);

 private:
  // Where an event that has not gone all the way stands.
  struct Progress {
    std::size_t next = 0;  // the consumer it waits on; consumers.size(): only the mark is left
    int failures = 0;      // of that consumer
    std::chrono::steady_clock::time_point due{};
  };

  void offer(store::OutboxStore& outbox, const OutboxEvent& event);
  [[nodiscard]] std::chrono::steady_clock::time_point next_wake() const;

  RelayInputs in_;
  std::map<std::string, Progress, std::less<>> waiting_;
};

// The consumer chain of the Local organisation, in order: the local event handler (the
// scan step of new file versions; only given a state), the space live-event publisher,
// the conversations' live log (when the state has one).
[[nodiscard]] std::vector<std::shared_ptr<events::OutboxConsumer>> local_consumer_chain(
    std::shared_ptr<events::LiveHub> hub, std::shared_ptr<const AppState> state = nullptr);

}  // namespace rux::local
