// The post's billing check: before a message that starts an assistant turn is stored,
// may the organisation spend on that turn? A turn the platform pays for (the
// installation's model key, charged in AI credits) must pass the subscription and credit
// gate; a turn paid by the organisation's own model key needs only a paid-up
// subscription. Posting, editing, regenerating and the start of a queued message all
// call it once, before they write anything.
#pragma once

#include <optional>
#include <string_view>

#include "base/app_error.hpp"

namespace rux {
struct AppState;
struct Principal;
}  // namespace rux

namespace rux::conversations {

// Nothing, or 402 `billing_restricted` / `usage_limit_reached` (with the gate's
// details), or the error of reading the billing records. Blocking; reads only.
[[nodiscard]] Result<void> check_turn_billing(const AppState& state, std::string_view organisation_id,
                                              std::optional<std::string_view> workspace_id, std::string_view model,
                                              std::optional<std::string_view> agent_id, const Principal& principal);

}  // namespace rux::conversations
