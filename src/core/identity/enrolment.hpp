// The person's second factors: reading them, enrolling an authenticator app (TOTP) or
// a passkey, and removing either. The factors live at the identity back end; this
// code decides who may enrol, addresses the back end by the person's identity subject
// and maps its failures. Nothing is stored here: no record, event or audit entry, and
// no request or answer body is ever logged (the secrets and codes pass through).
//
// Enrolment gate (require_step_up_for_enrolment), for adding a factor:
//   mode `local`, or a session confirmed under 600 s ago  -> passes
//   no session record (an issuer bearer token)             -> 403 `session_required`
//   otherwise                                              -> 403 `step_up_required`
//                                                             with the person's methods
// A person without any method is refused too (with an empty `methods` list) rather
// than let through: otherwise a stolen old session could plant the first
// authenticator and own the account. A fresh sign-in is their way to enrol.
// Removing a factor takes the full step-up gate (require_step_up).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"
#include "base/record_codec.hpp"
#include "core/identity/identity_backend.hpp"

namespace rux {

struct AppState;
struct Principal;
struct ServiceConfig;
struct UserRecord;

constexpr auto describe(codec::Tag<PasskeyInfo>) {
  return codec::record("Passkey", codec::field("id", &PasskeyInfo::id), codec::field("name", &PasskeyInfo::name));
}

struct MfaAvailability {
  bool totp = false;
  bool passkeys = false;
};

constexpr auto describe(codec::Tag<MfaAvailability>) {
  return codec::record("MfaAvailability", codec::field("totp", &MfaAvailability::totp),
                       codec::field("passkeys", &MfaAvailability::passkeys));
}

// The answer of GET /v1/me/mfa (the back end's password flag is not shown).
struct MyMfaStatus {
  bool totp = false;
  std::vector<PasskeyInfo> passkeys;
  MfaAvailability available;
};

constexpr auto describe(codec::Tag<MyMfaStatus>) {
  return codec::record("MfaStatus", codec::field("totp", &MyMfaStatus::totp),
                       codec::field("passkeys", &MyMfaStatus::passkeys),
                       codec::field("available", &MyMfaStatus::available));
}

struct TotpSetup {
  std::string uri;     // rewritten by totp_enrolment_uri
  std::string secret;  // as the back end gave it
};

constexpr auto describe(codec::Tag<TotpSetup>) {
  return codec::record("TotpSetup", codec::field("uri", &TotpSetup::uri), codec::field("secret", &TotpSetup::secret));
}

struct CodeInput {
  std::string code;  // passed on as received
};

constexpr auto describe(codec::Tag<CodeInput>) {
  return codec::record("CodeInput", codec::field("code", &CodeInput::code)).deny_unknown_keys();
}

// The enrolment URI an authenticator app shows: the back end's `otpauth://` URI with its
// label replaced by "Rux:" and "<account> (<organisation>)", every `issuer` parameter
// dropped and `issuer=Rux` appended, names and values form-encoded with spaces as "%20".
// A URI that does not parse, or has no `secret` parameter, comes back unchanged.
[[nodiscard]] std::string totp_enrolment_uri(std::string_view backend_uri, std::string_view account,
                                             std::string_view organisation);

// The person's subject at the identity back end, when the back end offers TOTP or
// passkeys and the person has an identity link; else 422 `unsupported` "MFA is not
// supported by this installation's identity provider".
[[nodiscard]] Result<std::string> mfa_identity_subject(const AppState& state, const UserRecord& person);

// The enrolment gate above.
[[nodiscard]] Result<void> require_step_up_for_enrolment(const AppState& state, const Principal& caller);

// The passkeys' relying-party host: the host of the app origin, else "localhost".
[[nodiscard]] std::string app_host(const ServiceConfig& config);

// Success also when the back end says the identity or factor is not there; any other
// failure as auth_error_to_app_error answers it.
[[nodiscard]] Result<void> identity_result_ignoring_not_found(const IdentityResult<void>& outcome);

// A failed code check: 503 `identity_unavailable` when the back end is briefly
// unreachable, else 401 `invalid_code` "the code is not valid".
[[nodiscard]] AppError invalid_code_error(const IdentityError& error);

[[nodiscard]] Result<MyMfaStatus> get_my_mfa(const AppState& state, const Principal& caller);
[[nodiscard]] Result<TotpSetup> start_my_totp_registration(const AppState& state, const Principal& caller);
[[nodiscard]] Result<void> verify_my_totp_registration(const AppState& state, const Principal& caller,
                                                       std::string_view code);
[[nodiscard]] Result<void> remove_my_totp(const AppState& state, const Principal& caller);

// The back end's pending passkey id and its creation options (JSON text).
[[nodiscard]] Result<PasskeyRegistration> start_my_passkey_registration(const AppState& state,
                                                                        const Principal& caller);
// `credential` is JSON text passed on as received; `name` is checked (1 to 60
// characters) before anything else.
[[nodiscard]] Result<void> finish_my_passkey_registration(const AppState& state, const Principal& caller,
                                                          std::string_view passkey_id, std::string_view credential,
                                                          std::string_view name);
[[nodiscard]] Result<void> remove_my_passkey(const AppState& state, const Principal& caller,
                                             std::string_view passkey_id);

}  // namespace rux
