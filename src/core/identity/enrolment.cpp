#include "core/identity/enrolment.hpp"

#include <boost/url.hpp>

#include "base/record_codec_impl.hpp"
#include "base/validators.hpp"
#include "core/app_state.hpp"
#include "core/identity/principal.hpp"
#include "core/identity/step_up.hpp"

RUX_RECORD_CODEC(rux::PasskeyInfo)
RUX_RECORD_CODEC(rux::MfaAvailability)
RUX_RECORD_CODEC(rux::MyMfaStatus)
RUX_RECORD_CODEC(rux::TotpSetup)
RUX_RECORD_CODEC(rux::CodeInput)

namespace rux {
namespace {

constexpr std::size_t kPasskeyNameMaxChars = 60;

// application/x-www-form-urlencoded byte serialisation, with a space written "%20"
// rather than "+" (authenticator apps read "+" literally).
std::string form_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
        c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

AppError mfa_unsupported() { return auth_error_to_app_error(IdentityError::unsupported("MFA")); }

// The subject and the gate, in the order every enrolment route takes them.
Result<std::string> enrolment_subject(const AppState& state, const Principal& caller) {
  auto subject = mfa_identity_subject(state, caller.user);
  if (!subject) return subject;
  if (auto gate = require_step_up_for_enrolment(state, caller); !gate) return std::unexpected(std::move(gate.error()));
  return subject;
}

Result<std::string> removal_subject(const AppState& state, const Principal& caller) {
  auto subject = mfa_identity_subject(state, caller.user);
  if (!subject) return subject;
  if (auto gate = require_step_up(state, caller); !gate) return std::unexpected(std::move(gate.error()));
  return subject;
}

}  // namespace

std::string totp_enrolment_uri(std::string_view backend_uri, std::string_view account,
                               std::string_view organisation) {
  auto parsed = boost::urls::parse_uri(backend_uri);
  if (!parsed) return std::string(backend_uri);
  std::vector<std::pair<std::string, std::string>> params;
  bool has_secret = false;
  for (const auto& param : parsed->params()) {
    if (param.key == "issuer") continue;
    if (param.key == "secret") has_secret = true;
    params.emplace_back(param.key, param.has_value ? std::string(param.value) : std::string());
  }
  if (!has_secret) return std::string(backend_uri);
  params.emplace_back("issuer", "Rux");

  std::string query;
  for (const auto& [name, value] : params) {
    if (!query.empty()) query += '&';
    query += form_encode(name);
    query += '=';
    query += form_encode(value);
  }
  std::string label(account);
  label += " (";
  label += organisation;
  label += ')';
  return "otpauth://totp/" + form_encode("Rux") + ":" + form_encode(label) + "?" + query;
}

Result<std::string> mfa_identity_subject(const AppState& state, const UserRecord& person) {
  const Capabilities capabilities = state.identity->capabilities();
  if (!(capabilities.totp || capabilities.passkeys) || !person.identity) return std::unexpected(mfa_unsupported());
  return person.identity->subject;
}

Result<void> require_step_up_for_enrolment(const AppState& state, const Principal& caller) {
  if (state.config->auth_mode == AuthMode::Local) return {};
  if (step_up_is_fresh(state.config->auth_mode, caller, state.clock->now())) return {};
  if (!caller.session) {
    return std::unexpected(
        AppError::make(403, "session_required", "only a signed-in session can confirm it's you"));
  }
  // Also with no method at all: an old session alone never adds a factor.
  return std::unexpected(step_up_required_error(step_up_methods(state, caller)));
}

std::string app_host(const ServiceConfig& config) {
  auto parsed = boost::urls::parse_uri(config.app_origin);
  if (!parsed || !parsed->has_authority() || parsed->host().empty()) return "localhost";
  return std::string(parsed->host());
}

Result<void> identity_result_ignoring_not_found(const IdentityResult<void>& outcome) {
  if (outcome || outcome.error().kind == IdentityError::Kind::NotFound) return {};
  return std::unexpected(auth_error_to_app_error(outcome.error()));
}

AppError invalid_code_error(const IdentityError& error) {
  if (error.kind == IdentityError::Kind::Unavailable) return auth_error_to_app_error(error);
  return AppError::make(401, "invalid_code", "the code is not valid");
}

Result<MyMfaStatus> get_my_mfa(const AppState& state, const Principal& caller) {
  const Capabilities capabilities = state.identity->capabilities();
  auto subject = mfa_identity_subject(state, caller.user);
  if (!subject) return std::unexpected(std::move(subject.error()));
  auto status = state.identity->get_mfa_status(*subject);
  if (!status) return std::unexpected(auth_error_to_app_error(status.error()));
  return MyMfaStatus{.totp = status->has_totp,
                     .passkeys = std::move(status->passkeys),
                     .available = {.totp = capabilities.totp, .passkeys = capabilities.passkeys}};
}

Result<TotpSetup> start_my_totp_registration(const AppState& state, const Principal& caller) {
  auto subject = enrolment_subject(state, caller);
  if (!subject) return std::unexpected(std::move(subject.error()));
  auto started = state.identity->start_totp_registration(*subject);
  if (!started) return std::unexpected(auth_error_to_app_error(started.error()));
  return TotpSetup{.uri = totp_enrolment_uri(started->otpauth_uri, caller.user.email, caller.organisation.name),
                   .secret = std::move(started->secret)};
}

Result<void> verify_my_totp_registration(const AppState& state, const Principal& caller, std::string_view code) {
  auto subject = enrolment_subject(state, caller);
  if (!subject) return std::unexpected(std::move(subject.error()));
  auto verified = state.identity->verify_totp_registration(*subject, code);
  if (!verified) return std::unexpected(invalid_code_error(verified.error()));
  return {};
}

Result<void> remove_my_totp(const AppState& state, const Principal& caller) {
  auto subject = removal_subject(state, caller);
  if (!subject) return std::unexpected(std::move(subject.error()));
  return identity_result_ignoring_not_found(state.identity->remove_totp(*subject));
}

Result<PasskeyRegistration> start_my_passkey_registration(const AppState& state, const Principal& caller) {
  auto subject = enrolment_subject(state, caller);
  if (!subject) return std::unexpected(std::move(subject.error()));
  auto started = state.identity->start_passkey_registration(*subject, app_host(*state.config));
  if (!started) return std::unexpected(auth_error_to_app_error(started.error()));
  return std::move(*started);
}

Result<void> finish_my_passkey_registration(const AppState& state, const Principal& caller,
                                            std::string_view passkey_id, std::string_view credential,
                                            std::string_view name) {
  auto label = validate_text("name", name, kPasskeyNameMaxChars);
  if (!label) return std::unexpected(std::move(label.error()));
  auto subject = enrolment_subject(state, caller);
  if (!subject) return std::unexpected(std::move(subject.error()));
  auto finished = state.identity->finish_passkey_registration(*subject, passkey_id, credential, *label);
  if (finished) return {};
  if (finished.error().kind == IdentityError::Kind::InvalidCredentials) {
    return std::unexpected(AppError::make(422, "passkey_rejected", "the passkey could not be verified"));
  }
  return std::unexpected(auth_error_to_app_error(finished.error()));
}

Result<void> remove_my_passkey(const AppState& state, const Principal& caller, std::string_view passkey_id) {
  auto subject = removal_subject(state, caller);
  if (!subject) return std::unexpected(std::move(subject.error()));
  return identity_result_ignoring_not_found(state.identity->remove_passkey(*subject, passkey_id));
}

}  // namespace rux
