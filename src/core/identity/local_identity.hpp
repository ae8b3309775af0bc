// LocalIdentity: the identity back end of the desktop (auth mode `local`). The Local
// organisation's owner is signed in by the desktop bridge and nobody ever signs in
// through a sign-in page, so it offers nothing: no capability, no scope, and every
// operation refuses as Unsupported with the name of its feature. It holds no state and
// performs no input or output; its refusals never carry the arguments (no address,
// subject or code reaches an answer).
#pragma once

#include "core/identity/identity_backend.hpp"

namespace rux {

class LocalIdentity : public IdentityBackend {
 public:
  [[nodiscard]] Capabilities capabilities() const override { return {}; }
  [[nodiscard]] std::vector<std::string> organisation_scopes(std::optional<std::string_view>) const override {
    return {};
  }
  [[nodiscard]] IdentityResult<CreatedOrganisation> create_organisation(
      std::string_view, std::string_view, std::string_view, const std::optional<NewIdentityUser>&) const override;
  [[nodiscard]] IdentityResult<void> remove_organisation(const CreatedOrganisation&) const override;
  [[nodiscard]] IdentityResult<std::string> create_user(std::string_view, const NewIdentityUser&) const override;
  [[nodiscard]] IdentityResult<std::string> invite_user(std::string_view) const override;
  [[nodiscard]] IdentityResult<BackendValue> user_operation_6() const override;
  [[nodiscard]] IdentityResult<void> accept_user_invitation(std::string_view, InvitationLinkKind,
                                                            std::string_view) const override;
  [[nodiscard]] IdentityResult<BackendValue> provision_user(const UserRecord&) const override;
  [[nodiscard]] IdentityResult<BackendValue> find_provisioned_identity(std::string, std::string_view) const override;
  [[nodiscard]] IdentityResult<void> set_user_active(std::string_view, bool) const override;
  [[nodiscard]] IdentityResult<void> end_identity_sessions(std::string_view) const override;
  [[nodiscard]] IdentityResult<void> delete_identity(std::string_view) const override;
  [[nodiscard]] IdentityResult<std::string> export_identity(std::string_view) const override;
  [[nodiscard]] IdentityResult<LoginSession> create_identity_session(std::string_view) const override;
  [[nodiscard]] IdentityResult<SessionUpdate> update_identity_session(const LoginSession&,
                                                                      const SessionCheck&) const override;
  [[nodiscard]] IdentityResult<std::optional<std::string>> finish_identity_session(const LoginSession&) const override;
  [[nodiscard]] IdentityResult<BackendValue> session_login_step_18(std::string_view,
                                                                   const BackendValue&) const override;
  [[nodiscard]] IdentityResult<BackendValue> start_idp_intent(const IdpRecord&, const IntentReturn&) const override;
  [[nodiscard]] IdentityResult<IdpIntent> retrieve_idp_intent(std::string_view, std::string_view) const override;
  [[nodiscard]] IdentityResult<BackendValue> create_idp_user(std::string_view, const NewIdentityUser&,
                                                             const IdpIntent&) const override;
  [[nodiscard]] IdentityResult<LoginSession> create_idp_session(std::string_view, const IdpIntent&) const override;
  [[nodiscard]] IdentityResult<BackendValue> add_identity_provider(std::string_view, const IdpRecord&) const override;
  [[nodiscard]] IdentityResult<void> remove_identity_provider(std::string_view, std::string_view) const override;
  [[nodiscard]] IdentityResult<BackendValue> saml_metadata(std::string_view) const override;
  [[nodiscard]] IdentityResult<void> set_login_policy(std::string_view, const LoginConfigRecord&) const override;
  [[nodiscard]] IdentityResult<std::string> create_password_reset_code(std::string_view) const override;
  [[nodiscard]] IdentityResult<void> complete_password_reset(std::string_view, std::string_view,
                                                             std::string_view) const override;
  [[nodiscard]] IdentityResult<void> set_identity_password(std::string_view, std::string_view) const override;
  [[nodiscard]] IdentityResult<MfaStatus> get_mfa_status(std::string_view) const override;
  [[nodiscard]] IdentityResult<TotpRegistration> start_totp_registration(std::string_view) const override;
  [[nodiscard]] IdentityResult<void> verify_totp_registration(std::string_view, std::string_view) const override;
  [[nodiscard]] IdentityResult<void> remove_totp(std::string_view) const override;
  [[nodiscard]] IdentityResult<PasskeyRegistration> start_passkey_registration(std::string_view,
                                                                               std::string_view) const override;
  [[nodiscard]] IdentityResult<void> finish_passkey_registration(std::string_view, std::string_view, std::string_view,
                                                                 std::string_view) const override;
  [[nodiscard]] IdentityResult<void> remove_passkey(std::string_view, std::string_view) const override;
  [[nodiscard]] IdentityResult<BackendValue> sync_identity_events() const override;
};

}  // namespace rux
