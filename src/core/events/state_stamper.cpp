#include "core/events/state_stamper.hpp"

#include "core/app_state.hpp"

namespace rux {

events::EventStamper event_stamper(const AppState& state) { return {state.clock, state.ids}; }

}  // namespace rux
