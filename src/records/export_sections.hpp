// Sections of the data exports and small administrative values, as JSON values built in
// memory: their object keys come out in ascending byte order whatever order they were
// added in, and instants are RFC 3339 text in UTC.
//
// A person's export lists the drives they mounted and the flow triggers that belong to
// them; the organisation's export lists its service identities and API keys. The
// builders take what they read of each record, so that the owners of those records map
// them in one place.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/record_codec.hpp"
#include "base/time.hpp"

namespace boost::json {
class array;
}

namespace rux {

// --- a person's export: drive mounts and flow triggers -----------------------------------

// What the export reads of a drive mount.
struct MountExportSource {
  std::string mount_id;
  std::string workspace_id;  // the space the drive is mounted into
  std::string provider;      // "microsoft", "google" or "fake", by name
  std::string drive_name;
  Timestamp created_at;
  std::optional<std::string> user_id;  // the person it belongs to
};

// What the export reads of a flow trigger.
struct TriggerExportSource {
  std::string id;
  std::string workspace_id;  // the space of the flow
  std::string workflow_id;
  std::string kind;  // "manual", "schedule", ..., "record", by name
  bool paused = false;
  Timestamp created_at;
  std::optional<std::string> user_id;  // the person it belongs to
};

// One entry per record that belongs to the subject (its user present and equal byte for
// byte), in input order: created_at, drive_name, mount_id, provider, workspace_id.
[[nodiscard]] boost::json::array export_drive_mounts(std::vector<MountExportSource> mounts, std::string_view subject);
// created_at, id, kind, status ("paused" or "active"), workflow_id, workspace_id.
[[nodiscard]] boost::json::array export_triggers(std::vector<TriggerExportSource> triggers, std::string_view subject);

// --- the organisation's export: service identities and API keys -------------------------

enum class ServiceIdentityStatus { Active, Disabled };
RUX_ENUM_SPELLINGS(ServiceIdentityStatus, "active", "disabled")

// Who manages a service identity besides the organisation: a space.
enum class IdentityManager { Workspace };
RUX_ENUM_SPELLINGS(IdentityManager, "workspace")

// One item of "service_identities". Budget and limit are in micro-credits.
struct ServiceIdentityExport {
  std::optional<std::int64_t> budget_ucr;
  Timestamp created_at;
  std::optional<std::string> created_by;
  std::optional<std::string> description;  // left out when absent
  std::string id;
  std::optional<std::int64_t> limit_ucr;
  std::optional<IdentityManager> managed_by;
  std::string name;
  std::string organisation_id;
  std::optional<std::string> share_link_id;  // left out when absent
  ServiceIdentityStatus status = ServiceIdentityStatus::Active;
  Timestamp updated_at;
  std::optional<std::string> workspace_id;
  friend bool operator==(const ServiceIdentityExport&, const ServiceIdentityExport&) = default;
};
constexpr auto describe(codec::Tag<ServiceIdentityExport>) {
  using R = ServiceIdentityExport;
  using codec::field;
  return codec::record("ServiceIdentityExport", field("budget_ucr", &R::budget_ucr),
                       field("created_at", &R::created_at), field("created_by", &R::created_by),
                       field("description", &R::description).defaulted().omit_if_none(), field("id", &R::id),
                       field("limit_ucr", &R::limit_ucr), field("managed_by", &R::managed_by),
                       field("name", &R::name), field("organisation_id", &R::organisation_id),
                       field("share_link_id", &R::share_link_id).defaulted().omit_if_none(),
                       field("status", &R::status), field("updated_at", &R::updated_at),
                       field("workspace_id", &R::workspace_id));
}

// One item of "api_keys"; never the secret.
struct ApiKeyExport {
  Timestamp created_at;
  std::optional<std::string> created_by;
  bool expired = false;
  std::optional<Timestamp> expires_at;
  std::string id;
  std::optional<Timestamp> last_used_at;
  std::optional<std::string> last_used_ip;
  std::string name;
  std::optional<std::string> rotated_from;  // the id of the key it replaced
  std::vector<std::string> scopes;          // the scopes' names ("files:read", ...), in stored order
  std::string service_identity_id;
  friend bool operator==(const ApiKeyExport&, const ApiKeyExport&) = default;
};
constexpr auto describe(codec::Tag<ApiKeyExport>) {
  using R = ApiKeyExport;
  using codec::field;
  return codec::record("ApiKeyExport", field("created_at", &R::created_at), field("created_by", &R::created_by),
                       field("expired", &R::expired), field("expires_at", &R::expires_at), field("id", &R::id),
                       field("last_used_at", &R::last_used_at), field("last_used_ip", &R::last_used_ip),
                       field("name", &R::name), field("rotated_from", &R::rotated_from),
                       field("scopes", &R::scopes), field("service_identity_id", &R::service_identity_id));
}

// The arrays written under "service_identities" and "api_keys", one object per item in
// the order given.
[[nodiscard]] boost::json::array service_identities_value(std::span<const ServiceIdentityExport> identities);
[[nodiscard]] boost::json::array api_keys_value(std::span<const ApiKeyExport> keys);

// --- small values -----------------------------------------------------------------------

// A space as a conflict answer names it (the `from` and `to` of a space connection).
struct WorkspaceRef {
  std::string id;
  std::string name;
  friend bool operator==(const WorkspaceRef&, const WorkspaceRef&) = default;
};
constexpr auto describe(codec::Tag<WorkspaceRef>) {
  return codec::record("WorkspaceRef", codec::field("id", &WorkspaceRef::id), codec::field("name", &WorkspaceRef::name));
}

// The custom status of a person's profile: all three members always written.
struct CustomStatus {
  std::optional<std::string> emoji;
  std::optional<std::string> text;
  std::optional<Timestamp> until;
  friend bool operator==(const CustomStatus&, const CustomStatus&) = default;
};
constexpr auto describe(codec::Tag<CustomStatus>) {
  return codec::record("CustomStatus", codec::field("emoji", &CustomStatus::emoji),
                       codec::field("text", &CustomStatus::text), codec::field("until", &CustomStatus::until));
}

}  // namespace rux
