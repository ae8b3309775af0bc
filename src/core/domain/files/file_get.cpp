#include "core/domain/files/file_get.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "core/app_state.hpp"
#include "core/domain/reach/reachable_space.hpp"
#include "core/store/content_store.hpp"

namespace rux {
namespace {

constexpr std::array<std::string_view, 4> kSizedImageTypes = {"image/png", "image/jpeg", "image/webp", "image/gif"};

}  // namespace

Result<std::pair<FileRecord, FileEntryView>> load_reachable_file_entry(const AppState& state, const Principal& caller,
                                                                       std::string_view organisation_id,
                                                                       std::string_view workspace_id,
                                                                       std::string_view file_id) {
  auto access = resolve_reachable_space(state, caller, organisation_id, workspace_id, WorkspaceAction::ReadContent,
                                        /*drop_box_operation=*/true);
  if (!access) return std::unexpected(std::move(access.error()));
  // A drive file is read at its provider; this build mounts no drive.
  if (file_id.size() > 3 && file_id.starts_with("ext.")) return std::unexpected(AppError::not_found("file"));
  if (auto reach = load_entry_in_reach(state, *access, file_id, "file"); !reach)
    return std::unexpected(std::move(reach.error()));
  auto loaded = load_file_entry(state, organisation_id, workspace_id, file_id);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  FileEntryView view = rux_file_view(loaded->first, loaded->second, access->record.name, *access);
  if (drop_box_via_spaces(*access)) {
    auto writable = reach_permission_check(state, *access, file_id);
    if (!writable) return std::unexpected(std::move(writable.error()));
    if (!*writable) {
      auto& c = view.capabilities;
      c.write = c.rename = c.move = c.trash = c.restore_version = false;
    }
  }
  return std::pair(std::move(loaded->first), std::move(view));
}

Result<FileEntryView> files_get_file(const AppState& state, const Principal& caller, std::string_view organisation_id,
                                     std::string_view workspace_id, std::string_view file_id) {
  auto loaded = load_reachable_file_entry(state, caller, organisation_id, workspace_id, file_id);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  FileEntryView& view = loaded->second;
  const bool image =
      std::find(kSizedImageTypes.begin(), kSizedImageTypes.end(), view.content_type) != kSizedImageTypes.end();
  if (image && view.scan_status == ScanStatus::Clean) {
    auto version = state.stores.content->get_file_version(organisation_id, file_id, view.current_version);
    if (!version) return std::unexpected(store::store_error_to_app_error(std::move(version.error())));
    if (*version) view.dimensions = (*version)->dimensions;
  }
  return std::move(view);
}

}  // namespace rux
