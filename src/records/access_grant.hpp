// AccessGrant: a person's access to the whole organisation or to one space, as user
// administration and the SCIM group mappings give, change and remove it.
#pragma once

#include <string>
#include <string_view>

namespace rux {

// The `target` of a grant on the whole organisation; any other target is a space id.
inline constexpr std::string_view kOrganisationTarget = "organisation";

struct AccessGrant {
  std::string organisation_id;
  std::string user_id;  // the person
  std::string target;   // kOrganisationTarget, or the id of the space the grant is on
  std::string source;   // how the grant was given
  std::string role;     // the role it gives

  friend bool operator==(const AccessGrant&, const AccessGrant&) = default;
};

}  // namespace rux
