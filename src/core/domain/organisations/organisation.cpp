#include "core/domain/organisations/organisation.hpp"

#include <algorithm>
#include <limits>

#include "core/app_state.hpp"
#include "core/domain/images/image_address.hpp"
#include "core/store/organisation_store.hpp"

namespace rux {

Result<OrganisationRecord> load_organisation(const AppState& state, std::string_view organisation_id) {
  auto found = state.stores.organisations->get_organisation(organisation_id);
  if (!found) return std::unexpected(store::store_error_to_app_error(std::move(found.error())));
  if (!*found) return std::unexpected(AppError::not_found("organisation"));
  return std::move(**found);
}

OrganisationView organisation_view(const OrganisationRecord& record, const ServiceConfig& config) {
  OrganisationView view;
  view.id = record.id;
  view.slug = record.slug;
  view.name = record.name;
  if (record.logo) view.logo_url = image_public_url(config, record.id, *record.logo, ImageKind::Logos);
  view.brand_color = record.brand_color;
  view.default_locale = record.default_locale.value_or(Locale::En);
  view.default_workspace_id = record.default_workspace_id;
  view.members_create_workspaces = record.members_create_workspaces;
  view.app_approval = record.app_approval;
  view.created_at = record.created_at;
  view.updated_at = record.updated_at;
  constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
  view.user_count = record.user_count <= 0 ? 0 : static_cast<std::uint32_t>(std::min<std::int64_t>(record.user_count, kMax));
  return view;
}

}  // namespace rux
