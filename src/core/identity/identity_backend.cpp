#include "core/identity/identity_backend.hpp"

namespace rux {

namespace {

// A reason code ("sso_enforced") as its word ("SsoEnforced").
std::string reason_word(std::string_view code) {
  std::string out;
  bool upper = true;
  for (char c : code) {
    if (c == '_') {
      upper = true;
      continue;
    }
    out += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    upper = false;
  }
  return out;
}

}  // namespace

std::string identity_error_text(const IdentityError& error) {
  using K = IdentityError::Kind;
  switch (error.kind) {
    case K::InvalidCredentials: return "invalid credentials";
    case K::LinkInvalid: return "the code has expired or was already used";
    case K::UserDeactivated: return "the user is not active";
    case K::CredentialsRefused: return "the user is not a member of this organisation";
    case K::PolicyRefused: return "the organisation's sign-in policy refuses this session: " + reason_word(error.text);
    case K::NoPasskey: return "the user has no passkey";
    case K::EmailTaken: return "already exists";
    case K::NotFound: return "not found";
    case K::Rejected: return "rejected by the issuer: " + error.text;
    case K::Unsupported: return error.text + " is not supported by this issuer";
    case K::Unavailable: break;
  }
  return "the issuer is unavailable: " + error.text;
}

AppError auth_error_to_app_error(const IdentityError& error) {
  using K = IdentityError::Kind;
  switch (error.kind) {
    case K::InvalidCredentials:
    case K::CredentialsRefused:
      return AppError::make(401, "invalid_credentials", "the email or password is incorrect");
    case K::LinkInvalid:
      return AppError::make(401, "link_invalid", "this link or code has expired or was already used");
    case K::UserDeactivated: return AppError::make(403, "user_deactivated", "this user is deactivated");
    case K::PolicyRefused:
      return AppError::make(403, error.text, "the organisation's sign-in policy doesn't allow this");
    case K::NoPasskey: return AppError::make(409, "no_passkey", "this account has no passkey registered");
    case K::EmailTaken: return AppError::make(409, "email_taken", "a user with this email already exists");
    case K::NotFound: return AppError::not_found("identity");
    case K::Rejected: {
      AppError rejected = AppError::make(422, "validation_failed", error.text);
      rejected.reason = "identity_rejected";
      return rejected;
    }
    case K::Unsupported:
      return AppError::make(422, "unsupported",
                            error.text + " is not supported by this installation's identity provider");
    case K::Unavailable:
      // The cause may name the service's address or its own error text: never shown.
      return AppError::make(503, "identity_unavailable", "sign-in is temporarily unavailable, try again shortly");
  }
  return AppError::internal();
}

IdentityResult<void> IdentityBackend::set_user_name(std::string_view, std::string_view) const {
  return std::unexpected(IdentityError::unsupported("changing a user's name"));
}

IdentityResult<void> IdentityBackend::link_idp_account(std::string_view, const IdpIntent&) const {
  return std::unexpected(IdentityError::unsupported("linking an IdP account to an existing user"));
}

IdentityResult<bool> IdentityBackend::has_idp_link(std::string_view, const IdpRecord&) const {
  return std::unexpected(IdentityError::unsupported("listing a user's IdP links"));
}

void IdentityBackend::session_login_step_19(const BackendValue&, const BackendValue&) const {}

void IdentityBackend::idp_operation_29() const {}

}  // namespace rux
