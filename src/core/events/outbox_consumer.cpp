#include "core/events/outbox_consumer.hpp"

#include "core/events/live_relay.hpp"

namespace rux::events {

std::expected<void, std::string> LiveEventPublisher::consume(const OutboxEvent& event) {
  return publish_live_event(*hub_, event);
}

}  // namespace rux::events
