#include "records/organisation_record.hpp"

#include <gtest/gtest.h>

#include "records/testing/stored_texts.hpp"

namespace rux {
namespace {

using testing::outcome;
using testing::replace;
using testing::failure_after;
using testing::kHex64;
using testing::kOrganisationFull;
using testing::kOrganisationPlain;

TEST(OrganisationRecord, ValuesOfStoredTexts) {
  const auto full = read_record<OrganisationRecord>(kOrganisationFull);
  ASSERT_TRUE(full) << full.error().message;
  EXPECT_EQ(full->logo, (ImageName{kHex64, ImageFormat::Svg}));
  EXPECT_EQ(full->default_locale, Locale::Hu);
  ASSERT_EQ(full->login_config.identity_providers.size(), 2u);
  EXPECT_EQ(full->login_config.identity_providers[1].kind, IdentityProviderKind::Entra);
  EXPECT_EQ(full->login_config.identity_providers[1].scopes, (std::vector<std::string>{"openid", "email"}));
}

TEST(OrganisationRecord, DefaultsOfAbsentKeys) {
  // A login configuration of `{}` (or `[]`) is the default policy; without the six
  // defaulted keys the organisation lets members create spaces and space admins
  // approve apps.
  const std::string minimal =
      R"({"id":"o1","slug":"acme","name":"Acme","created_at":"2024-01-01T00:00:00Z",)"
      R"("updated_at":"2024-01-02T00:00:00Z","user_count":3,"login_config":{}})";
  EXPECT_EQ(outcome(read_record<OrganisationRecord>(minimal)), kOrganisationPlain);
  EXPECT_EQ(outcome(read_record<OrganisationRecord>(replace(minimal, "{}", "[]"))), kOrganisationPlain);
  const auto login = read_record<LoginConfigRecord>("{}");
  ASSERT_TRUE(login);
  EXPECT_EQ(*login, LoginConfigRecord{});
  EXPECT_TRUE(login->password_enabled && login->magic_link_enabled && login->passkey_enabled);
  EXPECT_FALSE(login->mfa_required || login->sso_enforced || login->jit_provisioning);
  EXPECT_EQ(login->session_ttl_minutes, 720u);
  EXPECT_TRUE(login->allowed_domains.empty() && login->identity_providers.empty());

  // An OIDC provider with only its four required keys.
  auto idp = read_record<IdpRecord>(R"({"id":"p","issuer_idp_id":"i","kind":"oidc","display_name":"D"})");
  ASSERT_TRUE(idp) << idp.error().message;
  EXPECT_TRUE(idp->scopes.empty());
  EXPECT_FALSE(idp->issuer_url || idp->client_id || idp->tenant_id);
  EXPECT_EQ(outcome(read_record<IdpRecord>(R"(["p","i","oidc","D"])")), write_record(*idp));
  const std::string three = R"(["p","i","oidc"])";
  EXPECT_EQ(outcome(read_record<IdpRecord>(three)),
            "invalid length 3, expected struct IdpRecord with 8 elements at line 1 column 16");
}

TEST(OrganisationRecord, AppApprovalReadsAnyTextAsOrgAdminsButWorkspaceAdmins) {
  struct Case {
    std::string_view stored;
    std::string_view outcome;  // the spelling read, or the failure
  };
  const Case cases[] = {
      {R"("workspace_admins")", "workspace_admins"},
      {R"("org_admins")", "org_admins"},
      {R"("owners")", "org_admins"},
      {R"("")", "org_admins"},
      {R"("Workspace_admins")", "org_admins"},
      {"null", "invalid type: null, expected a string"},
      {"1", "invalid type: integer `1`, expected a string"},
      {R"({"workspace_admins":null})", "invalid type: map, expected a string"},
  };
  for (const Case& c : cases) {
    const std::string text = replace(kOrganisationPlain, R"("workspace_admins")", c.stored);
    auto org = read_record<OrganisationRecord>(text);
    if (org) {
      EXPECT_EQ(enum_text(org->app_approval), c.outcome) << c.stored;
    } else {
      EXPECT_EQ(testing::without_position(org.error().message), c.outcome) << c.stored;
    }
  }
}

TEST(OrganisationRecord, Failures) {
  struct Bad {
    std::string_view from;
    std::string to, fragment;
    std::string_view message;
  };
  const std::string upper = std::string(kHex64).replace(3, 1, "A");
  const std::string logo_63 = "\"" + kHex64.substr(1) + ".png\"";
  const std::string logo_upper = "\"" + upper + ".png\"";
  const std::string logo_jpeg = "\"" + kHex64 + ".jpeg\"";
  const std::string logo_gif = "\"" + kHex64 + ".gif\"";
  const Bad cases[] = {
      {R"("logo":null)", R"("logo":)" + logo_63, logo_63, "not an image name"},
      {R"("logo":null)", R"("logo":)" + logo_upper, logo_upper, "not an image name"},
      {R"("logo":null)", R"("logo":)" + logo_jpeg, logo_jpeg, "not an image name"},
      {R"("logo":null)", R"("logo":)" + logo_gif, logo_gif, "not an image name"},
      {R"("default_locale":null)", R"("default_locale":"pt")", R"("pt")",
       "unknown variant `pt`, expected one of `en`, `de`, `fr`, `es`, `it`, `el`, `hu`"},
      {R"("session_ttl_minutes":720)", R"("session_ttl_minutes":-5)", "-5",
       "invalid value: integer `-5`, expected u32"},
      {R"("identity_providers":[])", R"("identity_providers":[{"id":"p","issuer_idp_id":"i","kind":"oidc"}])",
       R"("kind":"oidc"})", "missing field `display_name`"},
      {R"("identity_providers":[])",
       R"("identity_providers":[{"id":"p","issuer_idp_id":"i","kind":"ldap","display_name":"D"}])", R"("ldap")",
       "unknown variant `ldap`, expected one of `oidc`, `saml`, `entra`"},
      {R"("user_count":3)", R"("user_count":null)", R"("user_count":null)", "invalid type: null, expected i64"},
  };
  for (const Bad& c : cases) {
    const std::string text = replace(kOrganisationPlain, c.from, c.to);
    EXPECT_EQ(outcome(read_record<OrganisationRecord>(text)), failure_after(text, c.fragment, c.message)) << c.to;
  }
  // The range of a session's lifetime is the policy update's, not the reader's.
  auto short_ttl = read_record<OrganisationRecord>(replace(kOrganisationPlain, R"("session_ttl_minutes":720)", R"("session_ttl_minutes":1)"));
  ASSERT_TRUE(short_ttl);
  EXPECT_EQ(short_ttl->login_config.session_ttl_minutes, 1u);
}

TEST(IdentityProviderInfo, FollowsTheKindAndLeavesOutEmptyKeys) {
  IdpRecord saml;
  saml.id = "p1";
  saml.issuer_idp_id = "i1";
  saml.kind = IdentityProviderKind::Saml;
  saml.display_name = "Okta";
  EXPECT_EQ(write_record(identity_provider_info(saml, "o1")),
            R"({"id":"p1","kind":"saml","display_name":"Okta","client_secret_set":false,"scopes":[],)"
            R"("sp_metadata_url":"/api/v1/organisations/o1/login-config/identity-providers/p1/saml-metadata"})");

  IdpRecord entra{.id = "p2", .issuer_idp_id = "i2", .kind = IdentityProviderKind::Entra, .display_name = "Entra",
                  .issuer_url = "https://login.example", .client_id = "c2", .scopes = {"openid"}, .tenant_id = "t2"};
  EXPECT_EQ(write_record(identity_provider_info(entra, "o1")),
            R"({"id":"p2","kind":"entra","display_name":"Entra","issuer_url":"https://login.example",)"
            R"("client_id":"c2","tenant_id":"t2","client_secret_set":true,"scopes":["openid"]})");

  IdpRecord oidc = entra;
  oidc.kind = IdentityProviderKind::Oidc;
  const IdentityProviderInfo info = identity_provider_info(oidc, "o1");
  EXPECT_TRUE(info.client_secret_set);
  EXPECT_FALSE(info.sp_metadata_url);
}

}  // namespace
}  // namespace rux
