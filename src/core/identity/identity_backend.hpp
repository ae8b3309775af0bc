// IdentityBackend: where people's sign-in identities live (passwords, passkeys,
// authenticator apps, links to organisation identity providers). None of that is kept
// in this system's stores; the installation holds exactly one back end, chosen by its
// AuthMode when it starts:
//   zitadel   a hosted identity service, driven through its API behind Rux's own
//             sign-in pages
//   external  an outside OpenID Connect issuer that signs people in on its own pages
//   local     the desktop: the bridge signs the owner in, no sign-in feature exists
//             (local_identity.hpp)
// Only the local back end is part of this program; the other two are written against
// this interface by whoever runs them.
//
// Every caller reads `capabilities` first and offers only what it allows. Operations
// are blocking and safe to call from many threads at once; they answer a value or an
// IdentityError, which callers answer through auth_error_to_app_error unless they say
// otherwise. The four "plain" operations answer at once and cannot fail.
//
// Several results and arguments have a shape only (BackendValue): their meaning is
// given by the identity service's own back end, which alone makes and reads them.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"
#include "base/record_codec.hpp"

namespace rux {

struct IdpRecord;
struct LoginConfigRecord;
struct UserRecord;

// What the configured issuer lets Rux do beyond standard OIDC. The app hides what is
// off. Written in this order inside the `auth` block of the signed-in person's page.
struct Capabilities {
  bool session_login = false;  // Rux-branded sign-in pages driven through the issuer's API
  bool magic_link = false;
  bool passkeys = false;
  bool totp = false;
  bool self_serve_signup = false;  // sign-up creates the organisation and its owner in the issuer
  bool user_management = false;    // users are created, invited, deactivated and deleted in the issuer
  bool password_reset = false;
  bool org_idps = false;  // per-organisation OIDC and SAML providers
  bool org_login_policy = false;
  bool event_sync = false;  // deactivations and profile changes reach Rux without a sign-in
  bool members = false;     // more than one person

  friend bool operator==(const Capabilities&, const Capabilities&) = default;
};

constexpr auto describe(codec::Tag<Capabilities>) {
  using C = Capabilities;
  using codec::field;
  return codec::record("Capabilities", field("session_login", &C::session_login),
                       field("magic_link", &C::magic_link), field("passkeys", &C::passkeys),
                       field("totp", &C::totp), field("self_serve_signup", &C::self_serve_signup),
                       field("user_management", &C::user_management), field("password_reset", &C::password_reset),
                       field("org_idps", &C::org_idps), field("org_login_policy", &C::org_login_policy),
                       field("event_sync", &C::event_sync), field("members", &C::members));
}

// The failure of every back-end operation, in its fixed kind order.
struct IdentityError {
  enum class Kind : std::uint8_t {
    InvalidCredentials,  // 0
    LinkInvalid,         // 1
    UserDeactivated,     // 2
    CredentialsRefused,  // 3: a second refusal, answered as 0
    PolicyRefused,       // 4: `text` is the reason code
    NoPasskey,           // 5
    EmailTaken,          // 6
    NotFound,            // 7
    Rejected,            // 8: `text` is the back end's own message
    Unsupported,         // 9: `text` is the feature's name
    Unavailable,         // 10: `text` is the cause, never shown
  };
  Kind kind = Kind::Unavailable;
  std::string text;

  [[nodiscard]] static IdentityError unsupported(std::string_view feature) {
    return IdentityError{Kind::Unsupported, std::string(feature)};
  }
  friend bool operator==(const IdentityError&, const IdentityError&) = default;
};

template <class T>
using IdentityResult = std::expected<T, IdentityError>;

// The failure as text: "invalid credentials", ..., "<feature> is not supported by this
// issuer", "the issuer is unavailable: <cause>".
[[nodiscard]] std::string identity_error_text(const IdentityError& error);

// The answer of an identity failure: 401 `invalid_credentials`, 401 `link_invalid`,
// 403 `user_deactivated`, 403 with the policy's reason as code, 409 `no_passkey`,
// 409 `email_taken`, 404 "identity not found", 422 `validation_failed` (reason
// `identity_rejected`), 422 `unsupported` "<feature> is not supported by this
// installation's identity provider", 503 `identity_unavailable` (the cause not shown).
[[nodiscard]] AppError auth_error_to_app_error(const IdentityError& error);

// A value that only the identity service's own back end makes and reads.
struct BackendValue {
  std::string tag;
  std::string json;  // JSON text
  friend bool operator==(const BackendValue&, const BackendValue&) = default;
};

// A sign-in session at the identity service, carried inside a sealed login flow.
struct LoginSession {
  std::string session_id;
  std::string session_token;
  std::string subject;
  friend bool operator==(const LoginSession&, const LoginSession&) = default;
};

// One step of a sign-in session.
struct SessionCheck {
  enum class Kind : std::uint8_t { Password, RequestMagicLinkCode, MagicLinkCode, TotpCode, PasskeyChallenge, PasskeyAssertion };
  Kind kind = Kind::Password;
  std::string text;                         // password, code, or the credential's JSON
  bool user_verification_required = false;  // passkey challenge
  std::string relying_party_host;           // passkey challenge
};

struct SessionUpdate {
  LoginSession session;
  std::optional<std::string> webauthn_request_options;  // JSON, for a passkey challenge
};

// A person created together with an organisation, or by user administration.
struct NewIdentityUser {
  std::string email;
  std::string display_name;
  std::string language;
  std::optional<std::string> password;
};

struct CreatedOrganisation {
  std::string issuer_org_id;
  std::optional<std::string> first_user_subject;
  std::optional<std::string> first_user_detail;
};

// The outcome of a sign-in at an organisation identity provider.
struct IdpIntent {
  std::string intent_id;
  std::string idp_id;
  std::optional<std::string> email;
  std::optional<std::string> display_name;
  std::string details_json;
};

struct IntentReturn {
  std::string success_url;
  std::string failure_url;
};

enum class InvitationLinkKind : std::uint8_t { Invite, Verify };

struct PasskeyInfo {
  std::string id;
  std::string name;
};

// A person's second factors and password, as the back end knows them.
struct MfaStatus {
  std::vector<PasskeyInfo> passkeys;
  bool has_password = false;
  bool has_totp = false;
};

struct TotpRegistration {
  std::string otpauth_uri;
  std::string secret;
};

struct PasskeyRegistration {
  std::string passkey_id;
  std::string creation_options;  // JSON
};

// The 42 operations in their slot order. Slots 11, 23 and 24 answer Unsupported and
// 19 and 29 nothing unless a back end offers them.
class IdentityBackend {
 public:
  virtual ~IdentityBackend() = default;

  [[nodiscard]] virtual Capabilities capabilities() const = 0;  // 0, plain
  // 1, plain: scopes added after the configured ones of a sign-in request.
  [[nodiscard]] virtual std::vector<std::string> organisation_scopes(
      std::optional<std::string_view> issuer_org_id) const = 0;
  [[nodiscard]] virtual IdentityResult<CreatedOrganisation> create_organisation(
      std::string_view name, std::string_view organisation_id, std::string_view slug,
      const std::optional<NewIdentityUser>& first_user) const = 0;  // 2
  [[nodiscard]] virtual IdentityResult<void> remove_organisation(const CreatedOrganisation& created) const = 0;  // 3
  [[nodiscard]] virtual IdentityResult<std::string> create_user(std::string_view issuer_org_id,
                                                                const NewIdentityUser& user) const = 0;  // 4
  [[nodiscard]] virtual IdentityResult<std::string> invite_user(std::string_view subject) const = 0;     // 5
  [[nodiscard]] virtual IdentityResult<BackendValue> user_operation_6() const = 0;                       // 6
  [[nodiscard]] virtual IdentityResult<void> accept_user_invitation(std::string_view subject, InvitationLinkKind kind,
                                                                    std::string_view code) const = 0;  // 7
  [[nodiscard]] virtual IdentityResult<BackendValue> provision_user(const UserRecord& person) const = 0;  // 8
  [[nodiscard]] virtual IdentityResult<BackendValue> find_provisioned_identity(std::string first,
                                                                               std::string_view second) const = 0;  // 9
  [[nodiscard]] virtual IdentityResult<void> set_user_active(std::string_view subject, bool active) const = 0;  // 10
  [[nodiscard]] virtual IdentityResult<void> set_user_name(std::string_view subject,
                                                           std::string_view display_name) const;  // 11
  [[nodiscard]] virtual IdentityResult<void> end_identity_sessions(std::string_view subject) const = 0;  // 12
  [[nodiscard]] virtual IdentityResult<void> delete_identity(std::string_view subject) const = 0;        // 13
  // 14: the back end's data about the person, as JSON text.
  [[nodiscard]] virtual IdentityResult<std::string> export_identity(std::string_view subject) const = 0;
  [[nodiscard]] virtual IdentityResult<LoginSession> create_identity_session(std::string_view subject) const = 0;  // 15
  [[nodiscard]] virtual IdentityResult<SessionUpdate> update_identity_session(const LoginSession& session,
                                                                              const SessionCheck& check) const = 0;  // 16
  [[nodiscard]] virtual IdentityResult<std::optional<std::string>> finish_identity_session(
      const LoginSession& session) const = 0;  // 17
  [[nodiscard]] virtual IdentityResult<BackendValue> session_login_step_18(std::string_view text,
                                                                           const BackendValue& values) const = 0;  // 18
  virtual void session_login_step_19(const BackendValue& first, const BackendValue& second) const;             // 19, plain
  [[nodiscard]] virtual IdentityResult<BackendValue> start_idp_intent(const IdpRecord& provider,
                                                                      const IntentReturn& urls) const = 0;  // 20
  [[nodiscard]] virtual IdentityResult<IdpIntent> retrieve_idp_intent(std::string_view intent_id,
                                                                      std::string_view intent_token) const = 0;  // 21
  [[nodiscard]] virtual IdentityResult<BackendValue> create_idp_user(std::string_view issuer_org_id,
                                                                     const NewIdentityUser& user,
                                                                     const IdpIntent& intent) const = 0;  // 22
  [[nodiscard]] virtual IdentityResult<void> link_idp_account(std::string_view subject,
                                                              const IdpIntent& intent) const;  // 23
  [[nodiscard]] virtual IdentityResult<bool> has_idp_link(std::string_view subject,
                                                          const IdpRecord& provider) const;  // 24
  [[nodiscard]] virtual IdentityResult<LoginSession> create_idp_session(std::string_view subject,
                                                                        const IdpIntent& intent) const = 0;  // 25
  [[nodiscard]] virtual IdentityResult<BackendValue> add_identity_provider(std::string_view issuer_org_id,
                                                                           const IdpRecord& provider) const = 0;  // 26
  [[nodiscard]] virtual IdentityResult<void> remove_identity_provider(std::string_view issuer_org_id,
                                                                      std::string_view issuer_idp_id) const = 0;  // 27
  [[nodiscard]] virtual IdentityResult<BackendValue> saml_metadata(std::string_view issuer_idp_id) const = 0;  // 28
  virtual void idp_operation_29() const;  // 29, plain
  [[nodiscard]] virtual IdentityResult<void> set_login_policy(std::string_view issuer_org_id,
                                                              const LoginConfigRecord& policy) const = 0;  // 30
  [[nodiscard]] virtual IdentityResult<std::string> create_password_reset_code(std::string_view subject) const = 0;  // 31
  [[nodiscard]] virtual IdentityResult<void> complete_password_reset(std::string_view subject, std::string_view code,
                                                                     std::string_view new_password) const = 0;  // 32
  [[nodiscard]] virtual IdentityResult<void> set_identity_password(std::string_view subject,
                                                                   std::string_view password) const = 0;  // 33
  [[nodiscard]] virtual IdentityResult<MfaStatus> get_mfa_status(std::string_view subject) const = 0;  // 34
  [[nodiscard]] virtual IdentityResult<TotpRegistration> start_totp_registration(std::string_view subject) const = 0;  // 35
  [[nodiscard]] virtual IdentityResult<void> verify_totp_registration(std::string_view subject,
                                                                      std::string_view code) const = 0;  // 36
  [[nodiscard]] virtual IdentityResult<void> remove_totp(std::string_view subject) const = 0;            // 37
  [[nodiscard]] virtual IdentityResult<PasskeyRegistration> start_passkey_registration(
      std::string_view subject, std::string_view relying_party_host) const = 0;  // 38
  [[nodiscard]] virtual IdentityResult<void> finish_passkey_registration(std::string_view subject,
                                                                         std::string_view passkey_id,
                                                                         std::string_view credential,
                                                                         std::string_view name) const = 0;  // 39
  [[nodiscard]] virtual IdentityResult<void> remove_passkey(std::string_view subject,
                                                            std::string_view passkey_id) const = 0;  // 40
  [[nodiscard]] virtual IdentityResult<BackendValue> sync_identity_events() const = 0;                // 41
};

}  // namespace rux
