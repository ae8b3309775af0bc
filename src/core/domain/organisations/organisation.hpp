// The organisation as the API shows it (OrganisationView) and the one read that every
// organisation route and many others start from (load_organisation).
//
// The view carries nothing of the sign-in policy, the terms, the issuer link or the
// stored logo reference, and no field depends on who asks. Written through the answer
// writer, `default_workspace_id` and `members_create_workspaces` appear under both
// spellings of their key (`default_space_id`, `members_create_spaces`).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/app_error.hpp"
#include "base/record_codec.hpp"
#include "base/time.hpp"
#include "records/enums.hpp"
#include "records/organisation_record.hpp"

namespace rux {

struct AppState;
struct ServiceConfig;

struct OrganisationView {
  std::string id;
  std::string slug;
  std::string name;
  std::optional<std::string> logo_url;     // left out when none
  std::optional<std::string> brand_color;  // left out when none
  Locale default_locale = Locale::En;
  std::optional<std::string> default_workspace_id;  // null when none
  bool members_create_workspaces = true;
  AppApprovalPolicy app_approval = AppApprovalPolicy::WorkspaceAdmins;
  Timestamp created_at;
  Timestamp updated_at;
  std::uint32_t user_count = 0;
};

constexpr auto describe(codec::Tag<OrganisationView>) {
  using V = OrganisationView;
  using codec::field;
  return codec::record("OrganisationView", field("id", &V::id), field("slug", &V::slug), field("name", &V::name),
                       field("logo_url", &V::logo_url).omit_if_none(),
                       field("brand_color", &V::brand_color).omit_if_none(),
                       field("default_locale", &V::default_locale),
                       field("default_workspace_id", &V::default_workspace_id),
                       field("members_create_workspaces", &V::members_create_workspaces),
                       field("app_approval", &V::app_approval), field("created_at", &V::created_at),
                       field("updated_at", &V::updated_at), field("user_count", &V::user_count));
}

// The record, or 404 `not_found` "organisation not found", or the store error as
// store_error_to_app_error answers it. Checks no access: callers check the caller
// first. Blocking: one store read, not retried.
[[nodiscard]] Result<OrganisationRecord> load_organisation(const AppState& state, std::string_view organisation_id);

// The view of `record`; `config` forms the logo's address. A negative stored user
// count shows as 0, a missing default locale as `en`.
[[nodiscard]] OrganisationView organisation_view(const OrganisationRecord& record, const ServiceConfig& config);

}  // namespace rux
