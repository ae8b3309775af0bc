#include "core/domain/files/connector_entry.hpp"

#include "core/domain/reach/reachable_space.hpp"

namespace rux {

Result<FileEntryView> load_connector_entry_in_reach(const AppState& state, const Principal& caller,
                                                    std::string_view organisation_id, std::string_view workspace_id,
                                                    std::string_view file_id) {
  // A drive entry's id: no drive is mounted in this build, so it names no mount.
  if (file_id.starts_with("ext.")) return std::unexpected(AppError::not_found("file"));

  auto access = resolve_reachable_space(state, caller, organisation_id, workspace_id, WorkspaceAction::ReadContent,
                                        /*drop_box_operation=*/true);
  if (!access) return std::unexpected(std::move(access.error()));
  if (auto reach = load_entry_in_reach(state, *access, file_id, "file"); !reach)
    return std::unexpected(std::move(reach.error()));
  auto loaded = load_file_entry(state, organisation_id, workspace_id, file_id);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  FileEntryView view = rux_file_view(loaded->first, loaded->second, access->record.name, *access);
  if (drop_box_via_spaces(*access)) {
    auto writable = reach_permission_check(state, *access, file_id);
    if (!writable) return std::unexpected(std::move(writable.error()));
    if (!*writable) {
      EntryCapabilities& c = view.capabilities;
      c.write = c.rename = c.move = c.trash = c.restore_version = false;
    }
  }
  return view;
}

}  // namespace rux
