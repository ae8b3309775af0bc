// The records of SCIM provisioning and of an organisation's SCIM settings and domains.
// Held in memory only, so they have no stored JSON form. A person's access grants are
// AccessGrant (records/access_grant.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/time.hpp"

namespace rux {

struct ScimSettingsRecord {
  std::string organisation_id;
  bool enabled = false;
  Timestamp updated_at;
  std::optional<Timestamp> last_sync_at;      // the last SCIM write
  std::optional<std::string> last_sync_error;  // its SCIM error type; none when it succeeded

  friend bool operator==(const ScimSettingsRecord&, const ScimSettingsRecord&) = default;
};

// SCIM switched off, updated `now`, never synced.
[[nodiscard]] inline ScimSettingsRecord default_scim_settings(std::string_view organisation_id, Timestamp now) {
  ScimSettingsRecord s;
  s.organisation_id = std::string(organisation_id);
  s.updated_at = now;
  return s;
}

enum class ScimOperation { Create, Replace, Patch, Delete };
enum class ScimResourceType { User, Group };

// One SCIM write as the organisation's activity log shows it.
struct ScimActivityRecord {
  std::string organisation_id;
  std::string id;
  ScimOperation operation = ScimOperation::Create;
  ScimResourceType resource_type = ScimResourceType::User;
  std::optional<std::string> resource_id;
  std::optional<std::string> scim_error_type;
  std::optional<std::string> token_id;
  Timestamp occurred_at;
  std::uint16_t status = 0;  // of the answer

  friend bool operator==(const ScimActivityRecord&, const ScimActivityRecord&) = default;
};

// The SCIM link of one provisioned person.
struct ScimUserRecord {
  std::string organisation_id;
  std::string user_id;  // the person's user id
  std::string user_name;
  std::optional<std::string> external_id;
  bool active = true;

  friend bool operator==(const ScimUserRecord&, const ScimUserRecord&) = default;
};

// A group the identity provider pushed.
struct ScimGroupRecord {
  std::string organisation_id;
  std::string group_id;
  std::string display_name;
  std::optional<std::string> external_id;

  friend bool operator==(const ScimGroupRecord&, const ScimGroupRecord&) = default;
};

struct OrganisationDomainRecord {
  std::string organisation_id;
  std::string domain;
  std::string verification_name;   // the DNS record that proves the domain
  std::string verification_value;
  Timestamp created_at;
  std::optional<Timestamp> verified_at;  // present once verified

  friend bool operator==(const OrganisationDomainRecord&, const OrganisationDomainRecord&) = default;
};

}  // namespace rux
