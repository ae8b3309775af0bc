// The event stamper of the application state: its clock and its id generator. A state
// built without a generator (tests that assemble their own) gets one over its clock and
// randomness for the call, whose ids are time-ordered but not strictly increasing
// across threads.
#pragma once

#include "core/events/build_event.hpp"

namespace rux {

struct AppState;

[[nodiscard]] events::EventStamper event_stamper(const AppState& state);

}  // namespace rux
