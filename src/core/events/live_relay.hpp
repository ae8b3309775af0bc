// The live update relay: turns one domain event, taken from the outbox, into the hints
// that open clients need (live_hub.hpp).
//
//   notification.created                  -> the person: its notification_id
//   notification.read with ids            -> the person: the first id
//   conversation.archived / .unarchived   -> the person: ""
//   any other event                       -> the space of the envelope: the list of
//                                            LiveInvalidation of its row (live_relay.cpp),
//                                            empty when it has none
//
// An event that does not decode is skipped. Nothing is retried or stored: a hint that
// no subscriber received is lost, and clients refetch when they reconnect.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "core/events/live_hub.hpp"

namespace rux {
struct OutboxEvent;
}

namespace rux::events {

class Payload;

// Hands the event to an outside event channel. There is none: it succeeds at once.
[[nodiscard]] std::expected<void, std::string> forward_event(const OutboxEvent& event);

// Called by the outbox consumer once for each event it takes up. Fails only when the
// forwarder fails, and then publishes nothing.
[[nodiscard]] std::expected<void, std::string> publish_live_event(LiveHub& hub, const OutboxEvent& event);

// The hints of an event for its space's clients, in order.
[[nodiscard]] std::vector<LiveInvalidation> live_invalidations(const Payload& payload);

}  // namespace rux::events
