#include "core/domain/files/connector_entry.hpp"

#include "core/domain/files/file_get.hpp"

namespace rux {

Result<FileEntryView> load_connector_entry_in_reach(const AppState& state, const Principal& caller,
                                                    std::string_view organisation_id, std::string_view workspace_id,
                                                    std::string_view file_id) {
  // A drive entry's id: no drive is mounted in this build, so it names no mount.
  if (file_id.starts_with("ext.")) return std::unexpected(AppError::not_found("file"));
  auto loaded = load_reachable_file_entry(state, caller, organisation_id, workspace_id, file_id);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  return std::move(loaded->second);
}

}  // namespace rux
