// The index documents of a space's file tree, and keeping them in step with committed
// changes.
//
// An entry has up to two documents: "file:<id>" (its name, found as `file`) and, when
// its served version has stored text, "content:<id>" (that text, found as
// `file_content`, with the served version's number as its revision); a folder has
// "folder:<id>". Each is readable by the space ("ws:<space>"). The path label is the
// names of the folders above the entry, top down, joined with " / " (empty at the top
// level). An entry under a missing or trashed folder is written trashed with an empty
// label, so searches drop it until it comes back.
//
// Every task deletes the documents it owns before it writes them again from the
// stores, so running one twice does no harm. Nothing here commits except
// `search_index_apply_event`, which commits the event's work.
//
// Everything here blocks (store reads and index work).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"
#include "core/domain/files/entry_loading.hpp"
#include "index/index.hpp"

namespace rux::events {
struct EventEnvelope;
}

namespace rux::fulltext {

// An index failure as the domain answers it: 500 `internal` with the index's text.
[[nodiscard]] AppError index_error_to_app_error(const index::IndexError& error);

// The language number of the organisation's default locale; 0 (en) when it has none
// or does not exist.
[[nodiscard]] Result<index::IndexLanguage> organisation_index_language(const AppState& state,
                                                                       std::string_view organisation_id);

// The folders' names, top down, joined with " / ".
[[nodiscard]] std::string entry_path_label(const FolderChain& chain);

// The file's documents as the stores hold them now: none when the file or its space is
// gone, else its "file:" document and, with stored text of its served version, its
// "content:" document.
[[nodiscard]] Result<std::vector<index::IndexDocument>> file_documents(const AppState& state,
                                                                       std::string_view organisation_id,
                                                                       std::string_view workspace_id,
                                                                       std::string_view file_id);
// The folder's document, or none when the folder or its space is gone.
[[nodiscard]] Result<std::optional<index::IndexDocument>> search_folder_document(const AppState& state,
                                                                                std::string_view organisation_id,
                                                                                std::string_view workspace_id,
                                                                                std::string_view folder_id);

// Every entry below the folder ("root": the space's top level), depth first, each
// folder's children in listing order, read 500 at a time.
[[nodiscard]] Result<std::vector<index::SubtreeEntry>> collect_folder_subtree(const AppState& state,
                                                                             std::string_view organisation_id,
                                                                             std::string_view workspace_id,
                                                                             std::string_view folder_id);

// Deletes the file's two documents and writes them again from the stores.
[[nodiscard]] Result<void> search_reindex_entry(const AppState& state, index::OrgIndex& index,
                                                std::string_view organisation_id, std::string_view workspace_id,
                                                std::string_view file_id);
// Rewrites the documents of everything below the folder (not the folder itself).
[[nodiscard]] Result<void> reindex_subtree(const AppState& state, index::OrgIndex& index,
                                           std::string_view organisation_id, std::string_view workspace_id,
                                           std::string_view folder_id);

// The index work of one committed event on the organisation's live index, committed.
// Events that change no entry do nothing; without a registry nothing is done.
[[nodiscard]] Result<void> search_index_apply_event(const AppState& state, const events::EventEnvelope& envelope);

}  // namespace rux::fulltext
