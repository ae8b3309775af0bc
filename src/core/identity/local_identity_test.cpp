// The desktop's identity back end offers nothing and says so in the callers' words; the
// answers of every identity failure kind.
#include "core/identity/local_identity.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "records/organisation_record.hpp"
#include "records/user_record.hpp"

namespace rux {
namespace {

template <class T>
std::optional<IdentityError> failure(const IdentityResult<T>& r) {
  if (r) return std::nullopt;
  return r.error();
}

TEST(LocalIdentity, OffersNothingAndRefusesEveryOperationByItsFeature) {
  const LocalIdentity local;
  EXPECT_EQ(local.capabilities(), Capabilities{});
  EXPECT_TRUE(local.organisation_scopes("org").empty());

  const UserRecord person;
  const IdpRecord idp;
  const IdpIntent intent;
  const LoginSession session;
  const NewIdentityUser someone{"ana@example.com", "Ana", "en", std::nullopt};
  struct Case {
    const char* operation;
    std::function<std::optional<IdentityError>()> call;
    const char* feature;
  };
  const Case cases[] = {
      {"create_organisation", [&] { return failure(local.create_organisation("n", "i", "s", someone)); }, "self-serve sign-up"},
      {"remove_organisation", [&] { return failure(local.remove_organisation({})); }, "organisation management"},
      {"create_user", [&] { return failure(local.create_user("o", someone)); }, "user management"},
      {"invite_user", [&] { return failure(local.invite_user("s")); }, "user management"},
      {"user_operation_6", [&] { return failure(local.user_operation_6()); }, "user management"},
      {"accept_user_invitation", [&] { return failure(local.accept_user_invitation("s", InvitationLinkKind::Invite, "c")); }, "user management"},
      {"provision_user", [&] { return failure(local.provision_user(person)); }, "user management"},
      {"find_provisioned_identity", [&] { return failure(local.find_provisioned_identity("a", "b")); }, "user management"},
      {"set_user_active", [&] { return failure(local.set_user_active("s", false)); }, "user management"},
      {"set_user_name", [&] { return failure(local.set_user_name("s", "Ana")); }, "changing a user's name"},
      {"end_identity_sessions", [&] { return failure(local.end_identity_sessions("s")); }, "user management"},
      {"delete_identity", [&] { return failure(local.delete_identity("s")); }, "user management"},
      {"export_identity", [&] { return failure(local.export_identity("s")); }, "user export"},
      {"create_identity_session", [&] { return failure(local.create_identity_session("s")); }, "session login"},
      {"update_identity_session", [&] { return failure(local.update_identity_session(session, {})); }, "session login"},
      {"finish_identity_session", [&] { return failure(local.finish_identity_session(session)); }, "session login"},
      {"session_login_step_18", [&] { return failure(local.session_login_step_18("t", {})); }, "session login"},
      {"start_idp_intent", [&] { return failure(local.start_idp_intent(idp, {})); }, "organisation IdPs"},
      {"retrieve_idp_intent", [&] { return failure(local.retrieve_idp_intent("i", "t")); }, "organisation IdPs"},
      {"create_idp_user", [&] { return failure(local.create_idp_user("o", someone, intent)); }, "organisation IdPs"},
      {"link_idp_account", [&] { return failure(local.link_idp_account("s", intent)); }, "linking an IdP account to an existing user"},
      {"has_idp_link", [&] { return failure(local.has_idp_link("s", idp)); }, "listing a user's IdP links"},
      {"create_idp_session", [&] { return failure(local.create_idp_session("s", intent)); }, "organisation IdPs"},
      {"add_identity_provider", [&] { return failure(local.add_identity_provider("o", idp)); }, "organisation IdPs"},
      {"remove_identity_provider", [&] { return failure(local.remove_identity_provider("o", "p")); }, "organisation IdPs"},
      {"saml_metadata", [&] { return failure(local.saml_metadata("p")); }, "organisation IdPs"},
      {"set_login_policy", [&] { return failure(local.set_login_policy("o", LoginConfigRecord{})); }, "organisation login policy"},
      {"create_password_reset_code", [&] { return failure(local.create_password_reset_code("s")); }, "password reset"},
      {"complete_password_reset", [&] { return failure(local.complete_password_reset("s", "c", "p")); }, "password reset"},
      {"set_identity_password", [&] { return failure(local.set_identity_password("s", "p")); }, "passwords"},
      {"get_mfa_status", [&] { return failure(local.get_mfa_status("s")); }, "MFA"},
      {"start_totp_registration", [&] { return failure(local.start_totp_registration("s")); }, "TOTP"},
      {"verify_totp_registration", [&] { return failure(local.verify_totp_registration("s", "c")); }, "TOTP"},
      {"remove_totp", [&] { return failure(local.remove_totp("s")); }, "TOTP"},
      {"start_passkey_registration", [&] { return failure(local.start_passkey_registration("s", "h")); }, "passkeys"},
      {"finish_passkey_registration", [&] { return failure(local.finish_passkey_registration("s", "p", "{}", "n")); }, "passkeys"},
      {"remove_passkey", [&] { return failure(local.remove_passkey("s", "p")); }, "passkeys"},
      {"sync_identity_events", [&] { return failure(local.sync_identity_events()); }, "event sync"},
  };
  EXPECT_EQ(std::size(cases), 38u);  // every operation but the four plain ones
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    for (int twice = 0; twice < 2; ++twice) {  // nothing is remembered
      const auto refused = c.call();
      ASSERT_TRUE(refused);
      EXPECT_EQ(*refused, IdentityError::unsupported(c.feature));
      const AppError answer = auth_error_to_app_error(*refused);
      EXPECT_EQ(answer.status, 422);
      EXPECT_EQ(answer.code, "unsupported");
      EXPECT_EQ(answer.message, std::string(c.feature) + " is not supported by this installation's identity provider");
    }
  }
}

TEST(IdentityErrors, EachKindHasItsAnswer) {
  using K = IdentityError::Kind;
  struct Case {
    IdentityError error;
    std::uint16_t status;
    const char* code;
    const char* message;
  };
  const Case cases[] = {
      {{K::InvalidCredentials, ""}, 401, "invalid_credentials", "the email or password is incorrect"},
      {{K::LinkInvalid, ""}, 401, "link_invalid", "this link or code has expired or was already used"},
      {{K::UserDeactivated, ""}, 403, "user_deactivated", "this user is deactivated"},
      {{K::CredentialsRefused, ""}, 401, "invalid_credentials", "the email or password is incorrect"},
      {{K::PolicyRefused, "sso_enforced"}, 403, "sso_enforced", "the organisation's sign-in policy doesn't allow this"},
      {{K::NoPasskey, ""}, 409, "no_passkey", "this account has no passkey registered"},
      {{K::EmailTaken, ""}, 409, "email_taken", "a user with this email already exists"},
      {{K::NotFound, ""}, 404, "not_found", "identity not found"},
      {{K::Rejected, "the password is too short"}, 422, "validation_failed", "the password is too short"},
      {{K::Unsupported, "TOTP"}, 422, "unsupported", "TOTP is not supported by this installation's identity provider"},
      {{K::Unavailable, "connect to 10.0.0.7 refused"}, 503, "identity_unavailable",
       "sign-in is temporarily unavailable, try again shortly"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const AppError answer = auth_error_to_app_error(c.error);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.code, c.code);
    EXPECT_EQ(answer.message, c.message);
    EXPECT_EQ(answer.reason, c.error.kind == K::Rejected ? std::optional<std::string>("identity_rejected") : std::nullopt);
  }
}

}  // namespace
}  // namespace rux
