#include "core/identity/step_up.hpp"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "core/app_state.hpp"
#include "core/identity/identity_backend.hpp"
#include "core/identity/principal.hpp"
#include "records/small_values.hpp"

namespace rux {
bool step_up_is_fresh(AuthMode mode, const Principal& caller, Timestamp now) {
  if (!caller.session) return false;
  if (mode == AuthMode::Local) return true;
  const Timestamp reference = caller.session->reauthenticated_at.value_or(caller.session->created_at);
  // A reference in the future (the clock was set back) counts as fresh.
  return now < reference.plus_seconds(kStepUpWindowSeconds);
}

std::vector<StepUpMethod> step_up_methods(const AppState& state, const Principal& caller) {
  if (!caller.session || !caller.user.identity) return {};
  const Capabilities capabilities = state.identity->capabilities();
  switch (state.config->auth_mode) {
    case AuthMode::Local: return {};
    case AuthMode::External: return {StepUpMethod::Issuer};
    case AuthMode::Zitadel: break;
  }
  if (!capabilities.session_login) return {};
  // When the back end can't say, the policy and the capabilities decide alone.
  MfaStatus status{.passkeys = {PasskeyInfo{}}, .has_password = true, .has_totp = true};
  if (auto listed = state.identity->get_mfa_status(caller.user.identity->subject)) status = std::move(*listed);

  const LoginConfigRecord& policy = caller.organisation.login_config;
  std::vector<StepUpMethod> methods;
  if (policy.password_enabled && !policy.sso_enforced && status.has_password) methods.push_back(StepUpMethod::Password);
  if (capabilities.passkeys && !status.passkeys.empty()) methods.push_back(StepUpMethod::Passkey);
  if (capabilities.totp && status.has_totp) methods.push_back(StepUpMethod::Totp);
  return methods;
}

AppError step_up_required_error(const std::vector<StepUpMethod>& methods) {
  boost::json::object details;
  details["methods"] = step_up_methods_value(methods);
  return AppError::make(403, "step_up_required", "confirm it's you to continue").with_details(std::move(details));
}

Result<void> require_step_up(const AppState& state, const Principal& caller) {
  if (step_up_is_fresh(state.config->auth_mode, caller, state.clock->now())) return {};
  const std::vector<StepUpMethod> methods = step_up_methods(state, caller);
  if (!methods.empty()) return std::unexpected(step_up_required_error(methods));

  std::vector<StepUpMethod> setup;
  if (state.config->auth_mode == AuthMode::Zitadel && caller.session && caller.user.identity) {
    const Capabilities capabilities = state.identity->capabilities();
    if (capabilities.session_login) {
      if (capabilities.passkeys) setup.push_back(StepUpMethod::Passkey);
      if (capabilities.totp) setup.push_back(StepUpMethod::Totp);
    }
  }
  if (setup.empty()) return std::unexpected(step_up_required_error({}));
  boost::json::object details;
  details["setup"] = step_up_methods_value(setup);
  return std::unexpected(
      AppError::make(403, "no_step_up_method",
                     "there is no way to confirm it's you yet; add a passkey or an authenticator app")
          .with_details(std::move(details)));
}

}  // namespace rux
