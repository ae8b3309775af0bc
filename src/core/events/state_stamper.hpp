// The event stamper of the application state: its clock and its one id generator, so
// that event (and record) ids strictly increase across operations and threads as the
// outbox relay expects. The state must carry the generator (`AppState::ids`).
#pragma once

#include "core/events/build_event.hpp"

namespace rux {

struct AppState;

[[nodiscard]] events::EventStamper event_stamper(const AppState& state);

}  // namespace rux
