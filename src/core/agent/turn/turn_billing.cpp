#include "core/agent/turn/turn_billing.hpp"

#include "core/app_state.hpp"
#include "core/billing/billing_context.hpp"
#include "core/billing/turn_pricing.hpp"
#include "core/billing/usage_gates.hpp"
#include "core/identity/principal.hpp"

namespace rux::turn {

std::optional<TurnFailure> check_turn_billing(const AppState& state, const Principal& principal,
                                              std::int64_t pending_ucr) {
  const std::string& organisation_id = principal.organisation_id();
  // The gates compare the greater of the recorded usage and the floor, so the turn's
  // own spending is added to what is recorded.
  std::int64_t floor = 0;
  if (pending_ucr > 0) {
    auto context = billing::billing_context_core(state, organisation_id);
    if (!context) return std::nullopt;
    auto recorded = billing::period_usage(state, organisation_id, context->period.start);
    if (!recorded) return std::nullopt;
    floor = billing::saturating_add(*recorded, pending_ucr);
  }
  // Service identities carry no budget of their own yet, so only the organisation's
  // limits apply.
  auto gate = billing::subscription_gate(state, organisation_id, std::nullopt, floor);
  if (gate) return std::nullopt;
  if (gate.error().status != 402) return std::nullopt;
  const std::string code = gate.error().code == "billing_restricted" ? "billing_restricted" : "usage_limit_reached";
  return TurnFailure{code, gate.error().message};
}

std::int64_t record_turn_usage(const AppState& state, const Principal& principal, const TurnUsageIds& ids,
                               std::string_view source, std::uint64_t step, std::string_view model,
                               const boost::json::object& usage, std::string_view status) {
  const std::vector<billing::ModelUsageGroup> groups = billing::turn_usage_iterations(usage, state.clock->now(), model);
  billing::UsageContext context{.organisation_id = principal.organisation_id(),
                                .source = source,
                                .run_id = ids.run_id,
                                .principal_id = principal.user_id(),
                                .principal_type = principal.service_identity ? "service_identity" : "user",
                                .status = status,
                                .call_seq = step,
                                .workspace_id = std::nullopt,
                                .conversation_id = std::nullopt};
  if (ids.workspace_id) context.workspace_id = *ids.workspace_id;
  if (ids.conversation_id) context.conversation_id = *ids.conversation_id;
  auto billable = billing::price_turn_usage(state, context, groups, false);
  return billable ? *billable : 0;
}

}  // namespace rux::turn
