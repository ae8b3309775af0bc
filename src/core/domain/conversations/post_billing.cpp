#include "core/domain/conversations/post_billing.hpp"

#include "core/billing/usage_gates.hpp"

namespace rux::conversations {

Result<void> check_turn_billing(const AppState& state, std::string_view organisation_id,
                                std::optional<std::string_view> workspace_id, std::string_view model,
                                std::optional<std::string_view> agent_id, const Principal& principal) {
  // Only a space's own agent can run on the organisation's model key, and no space
  // package defines agents yet: every turn is paid by the platform and gated by
  // credits. Service identities carry no budget of their own yet.
  (void)workspace_id;
  (void)model;
  (void)agent_id;
  (void)principal;
  return billing::subscription_gate(state, organisation_id, std::nullopt, 0);
}

}  // namespace rux::conversations
