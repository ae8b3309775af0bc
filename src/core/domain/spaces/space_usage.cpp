#include "core/domain/spaces/space_usage.hpp"

#include <algorithm>

#include "core/app_state.hpp"
#include "core/domain/organisations/organisation_admin.hpp"
#include "core/domain/spaces/space_delete.hpp"
#include "core/store/storage_usage_store.hpp"

namespace rux {

Result<StorageUsageView> get_storage_usage(const AppState& state, const Principal& caller,
                                           std::string_view organisation_id) {
  if (auto admin = require_organisation_admin(caller, organisation_id); !admin)
    return std::unexpected(std::move(admin.error()));
  auto rows = state.stores.storage_usage->list_storage_usage(organisation_id);
  if (!rows) return std::unexpected(store::store_error_to_app_error(std::move(rows.error())));

  StorageUsageView out;
  for (const store::StorageUsage& row : *rows) {
    out.workspaces.push_back(WorkspaceStorageUsage{.workspace_id = row.workspace_id,
                                                   .used_bytes = static_cast<std::uint64_t>(std::max<std::int64_t>(row.bytes, 0)),
                                                   .versions = static_cast<std::uint64_t>(std::max<std::int64_t>(row.versions, 0))});
  }
  // Both back ends answer in this order already; sorting again keeps them alike.
  std::stable_sort(out.workspaces.begin(), out.workspaces.end(),
                   [](const WorkspaceStorageUsage& a, const WorkspaceStorageUsage& b) {
                     return a.workspace_id < b.workspace_id;
                   });
  for (const WorkspaceStorageUsage& w : out.workspaces) out.used_bytes += w.used_bytes;
  return out;
}

}  // namespace rux
