// The records the vault store keeps: organisations' data keys, the sealed values of
// spaces' declared connections, people's app secrets, and expiring entries. The store
// keeps and compares them; it never seals, opens or inspects secret material.
// Held in memory only, so they have no stored JSON form.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/time.hpp"

namespace rux {

enum class DataKeyState { Active, Disabled, Destroyed };

// One data key of an organisation, kept under (organisation_id, version).
struct DataKeyRecord {
  std::string organisation_id;
  std::string wrapped_by;   // provider id of the key provider that wrapped it
  std::string wrapped_key;  // the key bytes, sealed by that provider
  Timestamp created_at;
  std::int32_t version = 0;  // 1 for an organisation's first key; the highest is current
  DataKeyState state = DataKeyState::Active;

  friend bool operator==(const DataKeyRecord&, const DataKeyRecord&) = default;
};

// The sealed value of one declared connection of one space, kept under
// (organisation_id, workspace_id, name) and written by compare-and-set on `revision`.
struct ConnectionValueRecord {
  std::string organisation_id;
  std::string workspace_id;
  std::string name;
  std::string sealed_value;  // sealed by the vault; never answered by a route
  std::string file_id;
  std::string version_id;
  std::string declaration_hash;
  std::string set_by;
  std::uint64_t value_version = 0;
  std::uint64_t revision = 0;  // +1 on every write; the compare-and-set token
  Timestamp set_at;
  std::optional<Timestamp> rotated_at;
  std::optional<Timestamp> last_used_at;  // the touch time
  bool client_credentials = false;
  bool needs_confirmation = false;

  friend bool operator==(const ConnectionValueRecord&, const ConnectionValueRecord&) = default;
};

// When an app secret's value was set, and the value sealed: what a delete compares.
struct AppSecretValueStamp {
  Timestamp set_at;
  std::string sealed;

  friend bool operator==(const AppSecretValueStamp&, const AppSecretValueStamp&) = default;
};

// A person's secret for an app of a space, kept under (organisation_id, user_id,
// workspace_id, app_id, name).
struct AppSecretRecord {
  std::string organisation_id;
  std::string user_id;
  std::string workspace_id;
  std::string app_id;
  std::string name;
  std::optional<AppSecretValueStamp> value;  // none: no value stored
  std::vector<std::string> scopes;

  friend bool operator==(const AppSecretRecord&, const AppSecretRecord&) = default;
};

// An entry answered only before its expiry, kept under `key` across organisations.
struct ExpiringVaultEntry {
  std::string key;
  std::array<std::string, 5> values;  // kept and answered unchanged
  Timestamp expires_at;

  friend bool operator==(const ExpiringVaultEntry&, const ExpiringVaultEntry&) = default;
};

}  // namespace rux
