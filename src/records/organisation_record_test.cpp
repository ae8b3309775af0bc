#include "records/organisation_record.hpp"

#include <gtest/gtest.h>

#include "base/testing/record_texts.hpp"

namespace rux {
namespace {

using testing::outcome;
using testing::replace;
using testing::failure_after;

const std::string kHex64 = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

const std::string kDefaultLogin =
    R"({"password_enabled":true,"magic_link_enabled":true,"passkey_enabled":true,"mfa_required":false,)"
    R"("sso_enforced":false,"jit_provisioning":false,"session_ttl_minutes":720,"allowed_domains":[],)"
    R"("identity_providers":[]})";

// Every key, every optional one without a value.
const std::string kPlain =
    R"({"id":"o1","slug":"acme","name":"Acme","logo":null,"brand_color":null,"created_at":"2024-01-01T00:00:00Z",)"
    R"("updated_at":"2024-01-02T00:00:00Z","user_count":3,"login_config":)" + kDefaultLogin +
    R"(,"terms":null,"issuer_org_id":null,"default_locale":null,"default_workspace_id":null,)"
    R"("members_create_workspaces":true,"app_approval":"workspace_admins"})";

const std::string kFull =
    R"({"id":"o1","slug":"acme","name":"Acme \"Ltd\"","logo":")" + kHex64 + R"(.svg","brand_color":"#1a7f4b",)"
    R"("created_at":"2024-01-01T00:00:00Z","updated_at":"2024-01-02T00:00:00.250Z","user_count":-2,)"
    R"("login_config":{"password_enabled":false,"magic_link_enabled":false,"passkey_enabled":true,)"
    R"("mfa_required":true,"sso_enforced":true,"jit_provisioning":true,"session_ttl_minutes":43200,)"
    R"("allowed_domains":["acme.com","acme.de"],"identity_providers":[)"
    R"({"id":"p1","issuer_idp_id":"i1","kind":"saml","display_name":"Okta","issuer_url":null,"client_id":null,)"
    R"("scopes":[],"tenant_id":null},)"
    R"({"id":"p2","issuer_idp_id":"i2","kind":"entra","display_name":"Entra","issuer_url":"https://login.example",)"
    R"("client_id":"c2","scopes":["openid","email"],"tenant_id":"t2"}]},)"
    R"("terms":{"version":"2024-01","accepted_at":"2024-01-01T00:00:00Z"},"issuer_org_id":"iss-o1",)"
    R"("default_locale":"hu","default_workspace_id":"w1","members_create_workspaces":false,)"
    R"("app_approval":"org_admins"})";

TEST(OrganisationRecord, StoredTextsRoundTrip) {
  for (const std::string& text : {kPlain, kFull}) EXPECT_EQ(outcome(read_record<OrganisationRecord>(text)), text);
  const auto full = *read_record<OrganisationRecord>(kFull);
  EXPECT_EQ(full.logo, (ImageName{kHex64, ImageFormat::Svg}));
  EXPECT_EQ(full.default_locale, Locale::Hu);
  ASSERT_EQ(full.login_config.identity_providers.size(), 2u);
  EXPECT_EQ(full.login_config.identity_providers[1].kind, IdentityProviderKind::Entra);
  EXPECT_EQ(full.login_config.identity_providers[1].scopes, (std::vector<std::string>{"openid", "email"}));
}

TEST(OrganisationRecord, DefaultsOfAbsentKeys) {
  // A login configuration of `{}` (or `[]`) is the default policy; without the six
  // defaulted keys the organisation lets members create spaces and space admins
  // approve apps.
  const std::string minimal =
      R"({"id":"o1","slug":"acme","name":"Acme","created_at":"2024-01-01T00:00:00Z",)"
      R"("updated_at":"2024-01-02T00:00:00Z","user_count":3,"login_config":{}})";
  EXPECT_EQ(outcome(read_record<OrganisationRecord>(minimal)), kPlain);
  EXPECT_EQ(outcome(read_record<OrganisationRecord>(replace(minimal, "{}", "[]"))), kPlain);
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

TEST(OrganisationRecord, ArrayForm) {
  const std::string head = R"("o1","acme","Acme",null,null,"2024-01-01T00:00:00Z","2024-01-02T00:00:00Z",3,{})";
  EXPECT_EQ(outcome(read_record<OrganisationRecord>("[" + head + "]")), kPlain);
  EXPECT_EQ(outcome(read_record<OrganisationRecord>("[" + head + R"(,null,null,null,null,true,"workspace_admins"])")),
            kPlain);
  // `logo` and `brand_color` may be empty but not left out.
  const std::string without_logo = R"(["o1","acme","Acme","2024-01-01T00:00:00Z"])";
  EXPECT_EQ(outcome(read_record<OrganisationRecord>(without_logo)),
            failure_after(without_logo, R"("2024-01-01T00:00:00Z")", "not an image name"));
  const std::string eight = R"(["o1","acme","Acme",null,null,"2024-01-01T00:00:00Z","2024-01-02T00:00:00Z",3])";
  EXPECT_EQ(outcome(read_record<OrganisationRecord>(eight)),
            "invalid length 8, expected struct OrganisationRecord with 15 elements at line 1 column " +
                std::to_string(eight.size()));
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
    const std::string text = replace(kPlain, R"("workspace_admins")", c.stored);
    auto org = read_record<OrganisationRecord>(text);
    if (org) {
      EXPECT_EQ(enum_text(org->app_approval), c.outcome) << c.stored;
    } else {
      EXPECT_EQ(testing::without_position(org.error().message), c.outcome) << c.stored;
    }
  }
}

TEST(OrganisationRecord, Failures) {
  for (std::string_view key : {"id", "slug", "name", "created_at", "updated_at", "user_count", "login_config"}) {
    const std::string member = "\"" + std::string(key) + "\":";
    std::string text = kPlain;
    const auto at = text.find(member);
    const auto end = key == "login_config" ? text.find("},", at) + 2 : text.find(',', at) + 1;
    text.erase(at, end - at);
    EXPECT_EQ(outcome(read_record<OrganisationRecord>(text)),
              "missing field `" + std::string(key) + "` at line 1 column " + std::to_string(text.size()))
        << key;
  }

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
    const std::string text = replace(kPlain, c.from, c.to);
    EXPECT_EQ(outcome(read_record<OrganisationRecord>(text)), failure_after(text, c.fragment, c.message)) << c.to;
  }
  // The range of a session's lifetime is the policy update's, not the reader's.
  auto short_ttl = read_record<OrganisationRecord>(replace(kPlain, R"("session_ttl_minutes":720)", R"("session_ttl_minutes":1)"));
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
