#include "core/events/state_stamper.hpp"

#include "core/app_state.hpp"

namespace rux {

events::EventStamper event_stamper(const AppState& state) {
  if (state.ids) return {state.clock, state.ids};
  return {state.clock, std::make_shared<UuidV7Generator>(state.clock, state.random)};
}

}  // namespace rux
