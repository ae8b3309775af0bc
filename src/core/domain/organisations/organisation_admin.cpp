#include "core/domain/organisations/organisation_admin.hpp"

#include "core/identity/principal.hpp"

namespace rux {

Result<void> require_organisation_admin(const Principal& caller, std::string_view organisation_id) {
  if (auto match = ensure_organisation_match(caller, organisation_id); !match) return match;
  if (caller.service_identity) {
    return std::unexpected(AppError::make(403, "forbidden", "service identities can't manage the organisation"));
  }
  if (caller.acts_as_platform_admin()) return {};
  if (caller.user.role == UserRole::Owner || caller.user.role == UserRole::Admin) return {};
  return std::unexpected(AppError::make(403, "forbidden", "this requires the admin or owner role"));
}

}  // namespace rux
