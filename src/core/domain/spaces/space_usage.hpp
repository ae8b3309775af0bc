// getStorageUsage: the bytes and file versions each space of an organisation holds, as
// the file subsystem's running totals have them, and the organisation's storage limit.
// Totals are corrected, never shown: a negative counter (a removal counted before its
// addition) shows as 0 and adds nothing. Rows are not joined with the spaces, so a
// deleted or purged space is listed while its row exists.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"
#include "base/record_codec.hpp"

namespace rux {

struct AppState;
struct Principal;

struct WorkspaceStorageUsage {
  std::string workspace_id;
  std::uint64_t used_bytes = 0;
  std::uint64_t versions = 0;
};
constexpr auto describe(codec::Tag<WorkspaceStorageUsage>) {
  using U = WorkspaceStorageUsage;
  using codec::field;
  return codec::record("WorkspaceStorageUsage", field("workspace_id", &U::workspace_id),
                       field("used_bytes", &U::used_bytes), field("versions", &U::versions));
}

struct StorageUsageView {
  std::uint64_t used_bytes = 0;
  std::optional<std::uint64_t> limit_bytes;  // left out when unlimited
  std::vector<WorkspaceStorageUsage> workspaces;
};
constexpr auto describe(codec::Tag<StorageUsageView>) {
  using U = StorageUsageView;
  using codec::field;
  return codec::record("StorageUsage", field("used_bytes", &U::used_bytes),
                       field("limit_bytes", &U::limit_bytes).omit_if_none(), field("workspaces", &U::workspaces));
}

// Blocking: one store read. Owners and admins of the organisation only. The limit comes
// from the organisation's plan once billing is built; until then there is none.
[[nodiscard]] Result<StorageUsageView> get_storage_usage(const AppState& state, const Principal& caller,
                                                         std::string_view organisation_id);

}  // namespace rux
