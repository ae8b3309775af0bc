#include "records/organisation_record.hpp"

#include "base/record_codec_impl.hpp"

RUX_RECORD_CODEC(rux::IdpRecord)
RUX_RECORD_CODEC(rux::LoginConfigRecord)
RUX_RECORD_CODEC(rux::OrganisationRecord)
RUX_RECORD_CODEC(rux::IdentityProviderInfo)

namespace rux {

IdentityProviderInfo identity_provider_info(const IdpRecord& idp, std::string_view organisation_id) {
  IdentityProviderInfo info;
  info.id = idp.id;
  info.kind = idp.kind;
  info.display_name = idp.display_name;
  info.issuer_url = idp.issuer_url;
  info.client_id = idp.client_id;
  info.tenant_id = idp.tenant_id;
  info.scopes = idp.scopes;
  info.client_secret_set = idp.kind != IdentityProviderKind::Saml;
  if (idp.kind == IdentityProviderKind::Saml) {
    std::string url = "/api/v1/organisations/";
    url += organisation_id;
    url += "/login-config/identity-providers/";
    url += idp.id;
    url += "/saml-metadata";
    info.sp_metadata_url = std::move(url);
  }
  return info;
}

}  // namespace rux
