// The event relay of the Local organisation: one loop reads every committed outbox
// event and passes it to the consumer chain, in the chain's order, then marks it
// published once the chain is done with it.
//
// A pass reads the unpublished events of the 16 shards of each outbox in turn, lowest
// id first, in pages of 500, created up to the pass's start; events written during the
// pass wait for the next one. Each event goes to the consumers it has not yet been
// through; when the last is done the event is marked published with `retention` (60 s),
// after which the store's purge removes it.
//
// A consumer failure: the event stays unpublished, and it and the events after it in
// its shard wait (so a shard's events are always handled in order), while the pass goes
// on with the next shard. The failing consumer gets the event again on the first pass
// at least retry_delay (doubling with each failure) later. Once it has failed
// 1 + max_retries() times the relay gives up on the event for that consumer and goes on
// down the chain, so no shard stays blocked for good. A failed mark blocks the shard
// the same way until a later pass marks the event. What an event has been through
// lives in memory only: after a restart an event not yet marked published goes through
// the whole chain again.
//
// The loop runs a pass, then waits 100 ms, or less when the outbox bell rings (a write
// committed events) or the shutdown signal comes. An outbox whose store does not ring
// the bell is read at the period. At shutdown the event in hand finishes its consumer
// call and the loop returns without starting another.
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
  std::chrono::nanoseconds period = std::chrono::milliseconds(100);
  std::chrono::nanoseconds retry_delay = std::chrono::seconds(1);
  std::uint64_t page_size = 500;
  // How long a published event is kept before the purge removes it.
  std::chrono::nanoseconds retention = std::chrono::seconds(60);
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

  // True when the event is done with; false when it (and its shard) waits.
  bool offer(store::OutboxStore& outbox, const OutboxEvent& event);
  [[nodiscard]] std::chrono::steady_clock::time_point next_wake() const;

  RelayInputs in_;
  std::map<std::string, Progress, std::less<>> waiting_;
};

// The consumer chain of the Local organisation, in order: the local event handler (the
// scan step of new file versions; only given a state), the search index upkeep (given a
// state that keeps an index), the space live-event publisher,
// the conversations' live log (when the state has one).
[[nodiscard]] std::vector<std::shared_ptr<events::OutboxConsumer>> local_consumer_chain(
    std::shared_ptr<events::LiveHub> hub, std::shared_ptr<const AppState> state = nullptr);

}  // namespace rux::local
