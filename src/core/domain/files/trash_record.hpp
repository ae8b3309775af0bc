// The trash record written beside an entry that goes to the trash: where it was and
// when the daily purge may delete it for good.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/time.hpp"
#include "records/file_records.hpp"

namespace rux {

inline constexpr std::int64_t kTrashRetentionDays = 30;

// Reads the clock once: `trashed_at` is now, `purge_after` now plus the retention in
// days of 86400 seconds, not rounded to a day.
[[nodiscard]] TrashRecord build_trash_record(const Clock& clock, std::string_view organisation_id,
                                             std::string_view workspace_id, std::string_view entry_id,
                                             EntryKind kind, std::string_view name,
                                             std::string_view original_parent_id, std::string_view trashed_by,
                                             std::int64_t retention_days);
// The same from a given `trashed_at`: how a purge or a restore rebuilds the record of an
// entry trashed earlier.
[[nodiscard]] TrashRecord build_trash_record(Timestamp trashed_at, std::string_view organisation_id,
                                             std::string_view workspace_id, std::string_view entry_id,
                                             EntryKind kind, std::string_view name,
                                             std::string_view original_parent_id, std::string_view trashed_by,
                                             std::int64_t retention_days);

}  // namespace rux
