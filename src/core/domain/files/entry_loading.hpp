// Loading one entry of a space's file tree with the chain of folders above it, and the
// per-entry check of a caller who reaches the space through a connection.
//
// "root" names the space's top level: it is no stored record and its chain is empty. A
// chain runs from the top level down and holds at most 32 folders, so the tree is at
// most 32 folders deep. An entry in the trash counts as absent; the not-found answers
// never tell a missing entry from a trashed one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/app_error.hpp"
#include "core/domain/spaces/space_access.hpp"
#include "records/file_records.hpp"

namespace rux {

inline constexpr std::string_view kRootFolderId = "root";
inline constexpr std::size_t kMaxFolderDepth = 32;

using FolderChain = std::vector<FolderRecord>;

// Blocking: one store read per folder; none for "root". A missing or trashed folder is
// 404 "folder not found"; a chain deeper than 32 is 500 `internal`.
[[nodiscard]] Result<FolderChain> load_folder_entry(const AppState& state, std::string_view organisation_id,
                                                    std::string_view workspace_id, std::string_view folder_id);

// The file and its parent's chain. Any fault of the chain answers 404 "file not found".
[[nodiscard]] Result<std::pair<FileRecord, FolderChain>> load_file_entry(const AppState& state,
                                                                         std::string_view organisation_id,
                                                                         std::string_view workspace_id,
                                                                         std::string_view file_id);

// The answer to a write whose change set came back Stale, because another writer changed
// the entry after it was read: what a stale If-Match gets, 412 `precondition_failed`
// with the entry as it now is, or the entry's 404 when it is gone meanwhile.
[[nodiscard]] AppError stale_entry_error(const AppState& state, const WorkspaceAccess& access,
                                         std::string_view organisation_id, std::string_view workspace_id,
                                         std::string_view entry_id, EntryKind kind);

// The caller reads this space only through a write-only grant, not by a role of their
// own: they may see only what their spaces wrote here.
[[nodiscard]] bool reads_as_drop_box(const WorkspaceAccess& access);

// Passes unless the caller reads this space only as a drop box and the entry is not
// one their space wrote: then 404 naming the entry's kind ("file", "folder").
[[nodiscard]] Result<void> load_entry_in_reach(const AppState& state, const WorkspaceAccess& access,
                                               std::string_view entry_id, std::string_view kind_word);

// The space the caller acts from when they write here through a connection rather than
// by a role of their own, or none.
[[nodiscard]] std::optional<std::string> acting_via_space(const WorkspaceAccess& access);

}  // namespace rux
