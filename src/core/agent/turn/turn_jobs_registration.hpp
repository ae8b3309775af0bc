// Registers the bodies of `agent.turn` (with the turn index hook at its end) and
// `conversation.queue_advance` in a job registry, with the kinds table's policies.
#pragma once

#include <expected>
#include <string>

#include "core/agent/turn/turn_runner.hpp"

namespace rux::jobs {
class JobRegistry;
}

namespace rux::turn {

[[nodiscard]] std::expected<void, std::string> register_turn_jobs(jobs::JobRegistry& registry,
                                                                  TurnServices services);

}  // namespace rux::turn
