// The organisation routes' operations: listing and reading organisations, creating one
// (platform admins) and changing one (its owners and admins). Each checks the caller,
// loads what it needs, applies its rule and answers the organisation's view; a change
// commits its `organisation.*` events with the record in the same store write.
//
// Creating: the name is checked by validate_text (at most 100 characters), the slug
// normalised and checked (slug.hpp; reserved words allowed here), then claimed by the
// store. On the hosted identity service the organisation is made there first and the
// record keeps that service's id; elsewhere the body may carry the link itself.
//
// Updating: each field present counts as changed, even when its value is the stored
// one; the changed fields go into one `organisation.updated` event, and `app_approval`
// gets a second write and event of its own. The store's update takes only the five
// fields it may change from the record given, so the sign-in policy, the logo and the
// issuer link that other routes change meanwhile are never overwritten.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"
#include "base/record_codec.hpp"
#include "core/domain/organisations/organisation.hpp"
#include "core/store/page.hpp"
#include "records/enums.hpp"

namespace rux {

struct AppState;
struct Principal;

struct OrganisationPage {
  std::vector<OrganisationView> items;
  std::optional<std::string> next_cursor;  // null when no page follows
};

constexpr auto describe(codec::Tag<OrganisationPage>) {
  return codec::record("OrganisationPage", codec::field("items", &OrganisationPage::items),
                       codec::field("next_cursor", &OrganisationPage::next_cursor));
}

struct CreateOrganisation {
  std::string name;
  std::string slug;
  std::optional<std::string> issuer_org_id;
};

constexpr auto describe(codec::Tag<CreateOrganisation>) {
  using C = CreateOrganisation;
  return codec::record("CreateOrganisation", codec::field("name", &C::name), codec::field("slug", &C::slug),
                       codec::field("issuer_org_id", &C::issuer_org_id).defaulted())
      .deny_unknown_keys();
}

struct UpdateOrganisation {
  std::optional<std::string> name;
  std::optional<std::string> brand_color;  // "" or white space removes the colour
  std::optional<Locale> default_locale;
  std::optional<bool> members_create_workspaces;
  std::optional<AppApprovalPolicy> app_approval;
  std::optional<std::string> logo_url;  // accepted and ignored: the logo has routes of its own
};

constexpr auto describe(codec::Tag<UpdateOrganisation>) {
  using U = UpdateOrganisation;
  using codec::field;
  return codec::record("UpdateOrganisation", field("name", &U::name).defaulted(),
                       field("brand_color", &U::brand_color).defaulted(),
                       field("default_locale", &U::default_locale).defaulted(),
                       field("members_create_workspaces", &U::members_create_workspaces).defaulted(),
                       field("app_approval", &U::app_approval).defaulted(),
                       field("logo_url", &U::logo_url).defaulted())
      .deny_unknown_keys();
}

// A brand colour trimmed and lower-cased ("#" and six hexadecimal digits), none for an
// empty text, else 422 `validation_failed` "brand_color must look like #1a7f4b".
[[nodiscard]] Result<std::optional<std::string>> check_brand_color(std::string_view text);

// Every organisation by slug for a platform admin, a page at a time (`page.cursor` is
// the last slug seen); the caller's own organisation alone for everybody else.
[[nodiscard]] Result<OrganisationPage> list_organisations(const AppState& state, const Principal& caller,
                                                          const store::PageRequest& page);

// One organisation, for a platform admin or a caller of that organisation.
[[nodiscard]] Result<OrganisationView> get_organisation(const AppState& state, const Principal& caller,
                                                        std::string_view organisation_id);

// A new empty organisation; platform admins only.
[[nodiscard]] Result<OrganisationView> create_organisation(const AppState& state, const Principal& caller,
                                                           const CreateOrganisation& body);

// The organisation after the change; its owners, admins and platform admins.
[[nodiscard]] Result<OrganisationView> update_organisation(const AppState& state, const Principal& caller,
                                                           std::string_view organisation_id,
                                                           const UpdateOrganisation& body);

}  // namespace rux
