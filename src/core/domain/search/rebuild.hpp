// Rebuilding an organisation's index from the stores, and the start-up backfill that
// rebuilds every organisation once.
//
// A rebuild never touches the generation searches read: it fills a new generation
// folder (one past the highest "g<N>" present, half-built leftovers included), commits
// it, points `current` and the registry at it, and only then removes the older
// generations. Folders that are not generations stay. A failure before the switch
// leaves the live generation as it was.
//
// The backfill runs unless the search root's `checkpoint` holds 1; it rebuilds the
// organisations in pages of 100 and writes 1 after the last one. The first failure ends
// it and leaves the checkpoint as it was, so the next start tries again. The index
// upkeep writes 0 into the checkpoint when it fails to apply a change.
//
// Everything here blocks; it runs on the background task, never on a request.
#pragma once

#include <string_view>

#include "base/app_error.hpp"
#include "index/index.hpp"

namespace rux {
struct AppState;
}

namespace rux::fulltext {

// A rebuild fails with the index's error (folder and engine work) or a store's.
struct RebuildError {
  std::optional<index::IndexError> index;
  std::optional<AppError> app;
  [[nodiscard]] std::string text() const;
};
template <class T = void>
using RebuildResult = std::expected<T, RebuildError>;

[[nodiscard]] RebuildResult<> rebuild_organisation_index(const AppState& state, index::SearchIndexes& indexes,
                                                         std::string_view organisation_id);

[[nodiscard]] RebuildResult<> search_backfill(const AppState& state, index::SearchIndexes& indexes);

// After a failed incremental update: the next start runs the backfill again.
void mark_index_stale(const index::SearchIndexes& indexes);

}  // namespace rux::fulltext
