// The turn's billing: the check before each model call of a turn (may the organisation,
// or the acting service identity, still spend AI credits?) and the record of what each
// model call used, priced and stored by core/billing/turn_pricing.hpp.
//
// The check fails the turn only on a 402 refusal; any other failure of it (a store
// outage) lets the turn go on. Recording never fails the turn: a pricing or store
// failure counts as 0 credits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/object.hpp>

#include "core/agent/model/turn_failure.hpp"

namespace rux {
struct AppState;
struct Principal;
}  // namespace rux

namespace rux::turn {

// None when the turn may go on; else the failure with the refusal's message and code
// `billing_restricted` or `usage_limit_reached`. `pending_ucr` is what the turn has
// used so far and the recorded period usage does not count yet.
[[nodiscard]] std::optional<TurnFailure> check_turn_billing(const AppState& state, const Principal& principal,
                                                            std::int64_t pending_ucr);

// Which turn a model call belongs to.
struct TurnUsageIds {
  std::string run_id;
  std::optional<std::string> workspace_id;
  std::optional<std::string> conversation_id;
};

// One model call's usage: `source` "agent_turn" or "compaction", `step` the turn's
// counter of the call, `model` the model asked for, `status` "ok", "refused",
// "cancelled" or "error". The billable micro-credits it recorded, 0 on any failure.
std::int64_t record_turn_usage(const AppState& state, const Principal& principal, const TurnUsageIds& ids,
                               std::string_view source, std::uint64_t step, std::string_view model,
                               const boost::json::object& usage, std::string_view status);

}  // namespace rux::turn
