#include "core/identity/local_identity.hpp"

#include "core/app_state.hpp"

namespace rux {
namespace {

// The feature names are part of the answers people see.
constexpr std::string_view kSignUp = "self-serve sign-up";
constexpr std::string_view kOrganisations = "organisation management";
constexpr std::string_view kUsers = "user management";
constexpr std::string_view kExport = "user export";
constexpr std::string_view kSessionLogin = "session login";
constexpr std::string_view kIdps = "organisation IdPs";
constexpr std::string_view kLoginPolicy = "organisation login policy";
constexpr std::string_view kPasswordReset = "password reset";
constexpr std::string_view kPasswords = "passwords";
constexpr std::string_view kMfa = "MFA";
constexpr std::string_view kTotp = "TOTP";
constexpr std::string_view kPasskeys = "passkeys";
constexpr std::string_view kEventSync = "event sync";

std::unexpected<IdentityError> refuse(std::string_view feature) {
  return std::unexpected(IdentityError::unsupported(feature));
}

}  // namespace

IdentityResult<CreatedOrganisation> LocalIdentity::create_organisation(std::string_view, std::string_view,
                                                                       std::string_view,
                                                                       const std::optional<NewIdentityUser>&) const {
  return refuse(kSignUp);
}
IdentityResult<void> LocalIdentity::remove_organisation(const CreatedOrganisation&) const {
  return refuse(kOrganisations);
}
IdentityResult<std::string> LocalIdentity::create_user(std::string_view, const NewIdentityUser&) const {
  return refuse(kUsers);
}
IdentityResult<std::string> LocalIdentity::invite_user(std::string_view) const { return refuse(kUsers); }
IdentityResult<BackendValue> LocalIdentity::user_operation_6() const { return refuse(kUsers); }
IdentityResult<void> LocalIdentity::accept_user_invitation(std::string_view, InvitationLinkKind,
                                                           std::string_view) const {
  return refuse(kUsers);
}
IdentityResult<BackendValue> LocalIdentity::provision_user(const UserRecord&) const { return refuse(kUsers); }
IdentityResult<BackendValue> LocalIdentity::find_provisioned_identity(std::string, std::string_view) const {
  return refuse(kUsers);
}
IdentityResult<void> LocalIdentity::set_user_active(std::string_view, bool) const { return refuse(kUsers); }
IdentityResult<void> LocalIdentity::end_identity_sessions(std::string_view) const { return refuse(kUsers); }
IdentityResult<void> LocalIdentity::delete_identity(std::string_view) const { return refuse(kUsers); }
IdentityResult<std::string> LocalIdentity::export_identity(std::string_view) const { return refuse(kExport); }
IdentityResult<LoginSession> LocalIdentity::create_identity_session(std::string_view) const {
  return refuse(kSessionLogin);
}
IdentityResult<SessionUpdate> LocalIdentity::update_identity_session(const LoginSession&, const SessionCheck&) const {
  return refuse(kSessionLogin);
}
IdentityResult<std::optional<std::string>> LocalIdentity::finish_identity_session(const LoginSession&) const {
  return refuse(kSessionLogin);
}
IdentityResult<BackendValue> LocalIdentity::session_login_step_18(std::string_view, const BackendValue&) const {
  return refuse(kSessionLogin);
}
IdentityResult<BackendValue> LocalIdentity::start_idp_intent(const IdpRecord&, const IntentReturn&) const {
  return refuse(kIdps);
}
IdentityResult<IdpIntent> LocalIdentity::retrieve_idp_intent(std::string_view, std::string_view) const {
  return refuse(kIdps);
}
IdentityResult<BackendValue> LocalIdentity::create_idp_user(std::string_view, const NewIdentityUser&,
                                                            const IdpIntent&) const {
  return refuse(kIdps);
}
IdentityResult<LoginSession> LocalIdentity::create_idp_session(std::string_view, const IdpIntent&) const {
  return refuse(kIdps);
}
IdentityResult<BackendValue> LocalIdentity::add_identity_provider(std::string_view, const IdpRecord&) const {
  return refuse(kIdps);
}
IdentityResult<void> LocalIdentity::remove_identity_provider(std::string_view, std::string_view) const {
  return refuse(kIdps);
}
IdentityResult<BackendValue> LocalIdentity::saml_metadata(std::string_view) const { return refuse(kIdps); }
IdentityResult<void> LocalIdentity::set_login_policy(std::string_view, const LoginConfigRecord&) const {
  return refuse(kLoginPolicy);
}
IdentityResult<std::string> LocalIdentity::create_password_reset_code(std::string_view) const {
  return refuse(kPasswordReset);
}
IdentityResult<void> LocalIdentity::complete_password_reset(std::string_view, std::string_view,
                                                            std::string_view) const {
  return refuse(kPasswordReset);
}
IdentityResult<void> LocalIdentity::set_identity_password(std::string_view, std::string_view) const {
  return refuse(kPasswords);
}
IdentityResult<MfaStatus> LocalIdentity::get_mfa_status(std::string_view) const { return refuse(kMfa); }
IdentityResult<TotpRegistration> LocalIdentity::start_totp_registration(std::string_view) const {
  return refuse(kTotp);
}
IdentityResult<void> LocalIdentity::verify_totp_registration(std::string_view, std::string_view) const {
  return refuse(kTotp);
}
IdentityResult<void> LocalIdentity::remove_totp(std::string_view) const { return refuse(kTotp); }
IdentityResult<PasskeyRegistration> LocalIdentity::start_passkey_registration(std::string_view,
                                                                              std::string_view) const {
  return refuse(kPasskeys);
}
IdentityResult<void> LocalIdentity::finish_passkey_registration(std::string_view, std::string_view, std::string_view,
                                                                std::string_view) const {
  return refuse(kPasskeys);
}
IdentityResult<void> LocalIdentity::remove_passkey(std::string_view, std::string_view) const {
  return refuse(kPasskeys);
}
IdentityResult<BackendValue> LocalIdentity::sync_identity_events() const { return refuse(kEventSync); }


std::shared_ptr<const IdentityBackend> local_identity_backend() {
  static const auto backend = std::make_shared<const LocalIdentity>();
  return backend;
}

}  // namespace rux
