// require_organisation_admin: the check every organisation-management operation makes
// before it acts (organisation settings, keys, billing, users, connectors and more).
//
//   another organisation (not a platform admin)  -> 404 `not_found` "organisation not found"
//   a service identity, even with every scope    -> 403 `forbidden` "service identities can't manage the organisation"
//   a platform admin acting as themselves        -> passes
//   an owner or an admin                         -> passes
//   a member                                     -> 403 `forbidden` "this requires the admin or owner role"
#pragma once

#include <string_view>

#include "base/app_error.hpp"

namespace rux {

struct Principal;

[[nodiscard]] Result<void> require_organisation_admin(const Principal& caller, std::string_view organisation_id);

}  // namespace rux
