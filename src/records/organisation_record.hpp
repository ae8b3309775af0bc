// OrganisationRecord: the root of a tenant as the organisation store keeps it, with its
// sign-in policy (LoginConfigRecord) and identity providers (IdpRecord), and the view of
// one provider that admins are shown (IdentityProviderInfo).
//
// Stored form: all 15 keys in the order below, `null` for no value. The array form
// needs the first nine elements (`logo` and `brand_color` as `null` when empty); the
// last six have defaults and may be left off. A login configuration has a default for
// every field, so `{}` and `[]` read as the default policy; an identity provider needs
// its first four fields.
//
// The record holds no client secret of a provider: the issuer keeps it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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
  std::string id;             // the provider's id in the organisation
  std::string issuer_idp_id;  // its id at the identity issuer; never shown
  IdentityProviderKind kind = IdentityProviderKind::Oidc;
  std::string display_name;
  std::optional<std::string> issuer_url;
  std::optional<std::string> client_id;
  std::vector<std::string> scopes;
  std::optional<std::string> tenant_id;  // for `entra`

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

// The sign-in policy. The policy update (not the reader) keeps `session_ttl_minutes`
// within 5 to 43200 and at least one method enabled unless SSO is enforced.
struct LoginConfigRecord {
  bool password_enabled = true;
  bool magic_link_enabled = true;
  bool passkey_enabled = true;
  bool mfa_required = false;
  bool sso_enforced = false;
  bool jit_provisioning = false;
  std::uint32_t session_ttl_minutes = 720;
  std::vector<std::string> allowed_domains;
  std::vector<IdpRecord> identity_providers;  // in stored order

  friend bool operator==(const LoginConfigRecord&, const LoginConfigRecord&) = default;
};

constexpr auto describe(codec::Tag<LoginConfigRecord>) {
  using R = LoginConfigRecord;
  using codec::field;
  return codec::record("LoginConfigRecord", field("password_enabled", &R::password_enabled).defaulted(),
                       field("magic_link_enabled", &R::magic_link_enabled).defaulted(),
                       field("passkey_enabled", &R::passkey_enabled).defaulted(),
                       field("mfa_required", &R::mfa_required).defaulted(),
                       field("sso_enforced", &R::sso_enforced).defaulted(),
                       field("jit_provisioning", &R::jit_provisioning).defaulted(),
                       field("session_ttl_minutes", &R::session_ttl_minutes).defaulted(),
                       field("allowed_domains", &R::allowed_domains).defaulted(),
                       field("identity_providers", &R::identity_providers).defaulted());
}

struct OrganisationRecord {
  std::string id;
  std::string slug;  // unique among organisations
  std::string name;
  std::optional<ImageName> logo;
  std::optional<std::string> brand_color;  // "#" and six hexadecimal digits
  Timestamp created_at;
  Timestamp updated_at;
  std::int64_t user_count = 0;  // users who are not deactivated
  LoginConfigRecord login_config;
  std::optional<TermsAcceptance> terms;
  std::optional<std::string> issuer_org_id;  // also the `issuer_org_id` key column
  std::optional<Locale> default_locale;
  std::optional<std::string> default_workspace_id;  // the "General" space, once there are spaces
  bool members_create_workspaces = true;            // false: only owners and admins do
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

// An identity provider as the sign-in policy answers show it to admins. Written with
// the keys in the order below; the four optional ones are left out when empty.
struct IdentityProviderInfo {
  std::string id;
  IdentityProviderKind kind = IdentityProviderKind::Oidc;
  std::string display_name;
  std::optional<std::string> issuer_url;
  std::optional<std::string> client_id;
  std::optional<std::string> tenant_id;
  bool client_secret_set = false;
  std::vector<std::string> scopes;
  std::optional<std::string> sp_metadata_url;  // SAML providers only

  friend bool operator==(const IdentityProviderInfo&, const IdentityProviderInfo&) = default;
};

constexpr auto describe(codec::Tag<IdentityProviderInfo>) {
  using R = IdentityProviderInfo;
  using codec::field;
  return codec::record("IdentityProviderInfo", field("id", &R::id), field("kind", &R::kind),
                       field("display_name", &R::display_name), field("issuer_url", &R::issuer_url).omit_if_none(),
                       field("client_id", &R::client_id).omit_if_none(),
                       field("tenant_id", &R::tenant_id).omit_if_none(),
                       field("client_secret_set", &R::client_secret_set), field("scopes", &R::scopes),
                       field("sp_metadata_url", &R::sp_metadata_url).omit_if_none());
}

// The admin view of a provider of organisation `organisation_id`. The record holds no
// secret, so `client_secret_set` follows from the kind alone: OIDC and Entra providers
// are registered with one, SAML providers have none and get their service-provider
// metadata address instead.
[[nodiscard]] IdentityProviderInfo identity_provider_info(const IdpRecord& idp, std::string_view organisation_id);

}  // namespace rux
