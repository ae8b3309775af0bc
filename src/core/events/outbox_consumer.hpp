// OutboxConsumer: one link of the chain that the event relay hands each committed
// outbox event to, in the chain's order. A consumer must bear being handed the same
// event again: the relay offers an event anew after the consumer failed on it, and
// after a restart that came between handling and marking the event published.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "core/events/live_hub.hpp"

namespace rux {
struct OutboxEvent;
}

namespace rux::events {

class OutboxConsumer {
 public:
  virtual ~OutboxConsumer() = default;
  // For the relay's reports.
  [[nodiscard]] virtual std::string_view name() const = 0;
  // Handles one event. An error asks the relay to offer the event again.
  [[nodiscard]] virtual std::expected<void, std::string> consume(const OutboxEvent& event) = 0;
  // How many more times the relay offers an event after this consumer failed on it
  // before it gives up on the event for this consumer.
  [[nodiscard]] virtual int max_retries() const = 0;
};

// The space live-event publisher: passes each event's hints to the open live streams
// through publish_live_event.
class LiveEventPublisher final : public OutboxConsumer {
 public:
  explicit LiveEventPublisher(std::shared_ptr<LiveHub> hub) : hub_(std::move(hub)) {}
  [[nodiscard]] std::string_view name() const override { return "live events"; }
  [[nodiscard]] std::expected<void, std::string> consume(const OutboxEvent& event) override;
  [[nodiscard]] int max_retries() const override { return 2; }

 private:
  std::shared_ptr<LiveHub> hub_;
};

}  // namespace rux::events
