#include "core/agent/model/turn_failure.hpp"

namespace rux {

TurnFailure run_stopped_error() { return {"cancelled", "The run was stopped."}; }

TurnFailure model_error_to_turn_error(const ModelError& error) {
  return {std::string(map_provider_error(error)), error.text()};
}

}  // namespace rux
