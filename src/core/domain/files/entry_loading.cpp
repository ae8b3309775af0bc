#include "core/domain/files/entry_loading.hpp"

#include <algorithm>

#include "core/app_state.hpp"
#include "core/domain/files/entry_names.hpp"
#include "core/domain/files/entry_views.hpp"
#include "core/domain/reach/reachable_space.hpp"
#include "core/store/content_store.hpp"

namespace rux {
namespace {

WorkspaceAccess without_grant(const WorkspaceAccess& access) {
  WorkspaceAccess own = access;
  own.reach.reset();
  return own;
}

}  // namespace

Result<FolderChain> load_folder_entry(const AppState& state, std::string_view organisation_id,
                                      std::string_view workspace_id, std::string_view folder_id) {
  FolderChain chain;
  std::string current(folder_id);
  while (current != kRootFolderId) {
    // A longer chain is a broken tree (a cycle, or a move that raced another); the
    // caller learns nothing of it.
    if (chain.size() >= kMaxFolderDepth) return std::unexpected(AppError::internal());
    auto folder = state.stores.content->get_folder(organisation_id, workspace_id, current);
    if (!folder) return std::unexpected(store::store_error_to_app_error(std::move(folder.error())));
    if (!*folder || (*folder)->status == FileStatus::Trashed) return std::unexpected(AppError::not_found("folder"));
    current = (*folder)->parent_id;
    chain.push_back(std::move(**folder));
  }
  std::reverse(chain.begin(), chain.end());
  return chain;
}

Result<std::pair<FileRecord, FolderChain>> load_file_entry(const AppState& state, std::string_view organisation_id,
                                                           std::string_view workspace_id, std::string_view file_id) {
  auto file = state.stores.content->get_file(organisation_id, workspace_id, file_id);
  if (!file) return std::unexpected(store::store_error_to_app_error(std::move(file.error())));
  if (!*file || (*file)->status == FileStatus::Trashed) return std::unexpected(AppError::not_found("file"));
  auto chain = load_folder_entry(state, organisation_id, workspace_id, (*file)->parent_id);
  if (!chain) return std::unexpected(AppError::not_found("file"));
  return std::pair(std::move(**file), std::move(*chain));
}

AppError stale_entry_error(const AppState& state, const WorkspaceAccess& access, std::string_view organisation_id,
                           std::string_view workspace_id, std::string_view entry_id, EntryKind kind) {
  if (kind == EntryKind::Folder) {
    auto chain = load_folder_entry(state, organisation_id, workspace_id, entry_id);
    if (!chain) return std::move(chain.error());
    return precondition_failed_error(folder_entry_to_plain_json(rux_folder_view(*chain, access.record.name, access)));
  }
  auto loaded = load_file_entry(state, organisation_id, workspace_id, entry_id);
  if (!loaded) return std::move(loaded.error());
  return precondition_failed_error(
      file_entry_to_plain_json(rux_file_view(loaded->first, loaded->second, access.record.name, access)));
}

bool reads_as_drop_box(const WorkspaceAccess& access) {
  return access.reach && !access.reach->via_spaces.empty() && !access.reach->read &&
         !workspace_action_allowed(without_grant(access), WorkspaceAction::ReadContent);
}

Result<void> load_entry_in_reach(const AppState& state, const WorkspaceAccess& access, std::string_view entry_id,
                                 std::string_view kind_word) {
  if (!reads_as_drop_box(access)) return {};
  auto allowed = reach_permission_check(state, access, entry_id);
  if (!allowed) return std::unexpected(std::move(allowed.error()));
  if (!*allowed) return std::unexpected(AppError::not_found(kind_word));
  return {};
}

std::optional<std::string> acting_via_space(const WorkspaceAccess& access) {
  if (!access.reach || access.reach->via_spaces.empty()) return std::nullopt;
  if (workspace_action_allowed(without_grant(access), WorkspaceAction::EditContent)) return std::nullopt;
  return access.reach->via_spaces.front();
}

}  // namespace rux
