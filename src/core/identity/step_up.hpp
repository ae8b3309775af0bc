// Step-up: the fresh confirmation that sensitive operations demand before they change
// anything. A request passes when its session was confirmed (or signed in) less than
// 600 seconds ago; otherwise it is refused with 403 and told how the person can
// confirm: `step_up_required` with their methods, or `no_step_up_method` with the
// methods they could add. The gate reads no store: it works on the session snapshot
// that session authentication loaded for the request.
//
// The desktop (auth mode `local`) has no way to confirm anything, and needs none: a
// request that came with a session (the owner's, through the bridge) passes at once.
// A principal without a session (an app token, later an API key) is refused there as
// in the other modes, so a credential that comes along later cannot skip the gate.
#pragma once

#include <string_view>
#include <vector>

#include "base/app_error.hpp"
#include "base/time.hpp"
#include "core/service_config.hpp"
#include "records/enums.hpp"

namespace rux {

struct AppState;
struct Principal;

inline constexpr std::int64_t kStepUpWindowSeconds = 600;

// Whether `caller` may go ahead without a new confirmation at `now`: it carries a
// session, and in mode `local` that is enough; elsewhere the session's last
// confirmation (else its creation) lies less than 600 seconds back, or in the future.
// Reads no store; never fails.
[[nodiscard]] bool step_up_is_fresh(AuthMode mode, const Principal& caller, Timestamp now);

// How the person can confirm it's them, in the order password, passkey, totp (or
// `issuer` alone); possibly empty. Blocking in mode `zitadel`: one call to the identity
// back end, whose failure counts as "has every factor". Never fails.
[[nodiscard]] std::vector<StepUpMethod> step_up_methods(const AppState& state, const Principal& caller);

// 403 `step_up_required` "confirm it's you to continue", `details` {"methods": [...]}.
[[nodiscard]] AppError step_up_required_error(const std::vector<StepUpMethod>& methods);

// Passes a fresh caller; else 403 `step_up_required` "confirm it's you to continue"
// with `details.methods`, or 403 `no_step_up_method` with `details.setup`.
[[nodiscard]] Result<void> require_step_up(const AppState& state, const Principal& caller);

}  // namespace rux
