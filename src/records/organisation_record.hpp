// OrganisationRecord: the stored form of an organisation, with its sign-in policy
// (LoginConfigRecord) and identity providers (IdpRecord).
//
// Stored form: all 15 keys in the order below, `null` for no value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/record_codec.hpp"
#include "base/time.hpp"
#include "records/enums.hpp"
#include "records/image_name.hpp"
#include "records/user_record.hpp"

namespace rux {

enum class IdentityProviderKind { Oidc, Saml, Entra };
RUX_ENUM_SPELLINGS(IdentityProviderKind, "oidc", "saml", "entra")

struct IdpRecord {
  std::string id;
  std::string issuer_idp_id;
  IdentityProviderKind kind = IdentityProviderKind::Oidc;
  std::string display_name;
  std::optional<std::string> issuer_url;
  std::optional<std::string> client_id;
  std::vector<std::string> scopes;
  std::optional<std::string> tenant_id;
  friend bool operator==(const IdpRecord&, const IdpRecord&) = default;
};
constexpr auto describe(codec::Tag<IdpRecord>) {
  using R = IdpRecord;
  using codec::field;
  return codec::record("IdpRecord", field("id", &R::id), field("issuer_idp_id", &R::issuer_idp_id),
                       field("kind", &R::kind), field("display_name", &R::display_name),
                       field("issuer_url", &R::issuer_url).defaulted(), field("client_id", &R::client_id).defaulted(),
                       field("scopes", &R::scopes).defaulted(), field("tenant_id", &R::tenant_id).defaulted());
}

struct LoginConfigRecord {
  bool password_enabled = true;
  bool magic_link_enabled = true;
  bool passkey_enabled = true;
  bool mfa_required = false;
  bool sso_enforced = false;
  bool jit_provisioning = false;
  std::uint32_t session_ttl_minutes = 720;
  std::vector<std::string> allowed_domains;
  std::vector<IdpRecord> identity_providers;
  friend bool operator==(const LoginConfigRecord&, const LoginConfigRecord&) = default;
};
constexpr auto describe(codec::Tag<LoginConfigRecord>) {
  using R = LoginConfigRecord;
  using codec::field;
  return codec::record(
      "LoginConfigRecord", field("password_enabled", &R::password_enabled).defaulted(),
      field("magic_link_enabled", &R::magic_link_enabled).defaulted(),
      field("passkey_enabled", &R::passkey_enabled).defaulted(), field("mfa_required", &R::mfa_required).defaulted(),
      field("sso_enforced", &R::sso_enforced).defaulted(), field("jit_provisioning", &R::jit_provisioning).defaulted(),
      field("session_ttl_minutes", &R::session_ttl_minutes).defaulted(),
      field("allowed_domains", &R::allowed_domains).defaulted(),
      field("identity_providers", &R::identity_providers).defaulted());
}

struct OrganisationRecord {
  std::string id;
  std::string slug;
  std::string name;
  std::optional<ImageName> logo;
  std::optional<std::string> brand_color;
  Timestamp created_at;
  Timestamp updated_at;
  std::int64_t user_count = 0;  // the users who are not deactivated
  LoginConfigRecord login_config;
  std::optional<TermsAcceptance> terms;
  std::optional<std::string> issuer_org_id;
  std::optional<Locale> default_locale;
  std::optional<std::string> default_workspace_id;
  bool members_create_workspaces = true;
  AppApprovalPolicy app_approval = AppApprovalPolicy::WorkspaceAdmins;
  friend bool operator==(const OrganisationRecord&, const OrganisationRecord&) = default;
};
constexpr auto describe(codec::Tag<OrganisationRecord>) {
  using R = OrganisationRecord;
  using codec::field;
  return codec::record("OrganisationRecord", field("id", &R::id), field("slug", &R::slug), field("name", &R::name),
                       field("logo", &R::logo), field("brand_color", &R::brand_color),
                       field("created_at", &R::created_at), field("updated_at", &R::updated_at),
                       field("user_count", &R::user_count), field("login_config", &R::login_config),
                       field("terms", &R::terms).defaulted(), field("issuer_org_id", &R::issuer_org_id).defaulted(),
                       field("default_locale", &R::default_locale).defaulted(),
                       field("default_workspace_id", &R::default_workspace_id).defaulted(),
                       field("members_create_workspaces", &R::members_create_workspaces).defaulted(),
                       field("app_approval", &R::app_approval).defaulted());
}

}  // namespace rux
