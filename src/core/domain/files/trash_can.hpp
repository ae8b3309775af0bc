// A space's trash as people see it: listed newest first, restored one entry at a time,
// or deleted for good by a queued `file.purge` job (purge.hpp).
//
//   files_list_trash     editors and admins (an archived space lists too); pages of 25
//                        by default, each row with the path of the folder it came from,
//                        or the root alone when that folder can no longer be reached.
//   files_restore_trash  back into its folder, or the top of the space when that folder
//                        is gone or trashed; under its own name when free, else
//                        "name (restored)", "name (restored 2)" ... up to 20 names.
//                        The record, its listing row and the removal of its trash row
//                        commit as one change set with `file.restored`/`folder.restored`,
//                        which holds only while the entry keeps the revision it was
//                        read at: otherwise the restore starts again (404 when another
//                        restore took it out meanwhile), three times at most before
//                        409 `conflict`.
//   files_purge_trash    the space's admins only: queues the job for one trashed entry
//                        (404 for anything else) or for the whole trash.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/app_error.hpp"
#include "base/record_codec.hpp"
#include "core/domain/files/entry_views.hpp"
#include "records/enums.hpp"

namespace rux {

struct AppState;
struct Principal;

struct TrashPage {
  std::vector<TrashItem> items;
  std::optional<std::string> next_cursor;
  friend bool operator==(const TrashPage&, const TrashPage&) = default;
};
constexpr auto describe(codec::Tag<TrashPage>) {
  return codec::record("TrashPage", codec::field("items", &TrashPage::items),
                       codec::field("next_cursor", &TrashPage::next_cursor).omit_if_none());
}

// The restored entry as a listing shows it, and where it went.
struct RestoredEntry {
  EntryListItem entry;
  std::string restored_to_parent_id;
  bool renamed = false;
};

// The answer of a purge request: the job just queued.
struct QueuedJob {
  std::string id;
  std::string job_type;
  JobStatus status = JobStatus::Queued;
  friend bool operator==(const QueuedJob&, const QueuedJob&) = default;
};
constexpr auto describe(codec::Tag<QueuedJob>) {
  return codec::record("QueuedJob", codec::field("id", &QueuedJob::id),
                       codec::field("job_type", &QueuedJob::job_type), codec::field("status", &QueuedJob::status));
}

// Blocking. The cursor is the last row's "millis|id".
[[nodiscard]] Result<TrashPage> files_list_trash(const AppState& state, const Principal& caller,
                                                 std::string_view organisation_id, std::string_view workspace_id,
                                                 std::optional<std::uint32_t> limit,
                                                 const std::optional<std::string>& cursor);

[[nodiscard]] Result<RestoredEntry> files_restore_trash(const AppState& state, const Principal& caller,
                                                        std::string_view organisation_id,
                                                        std::string_view workspace_id, std::string_view entry_id);

// `entry_id` none: the whole trash.
[[nodiscard]] Result<QueuedJob> files_purge_trash(const AppState& state, const Principal& caller,
                                                  std::string_view organisation_id, std::string_view workspace_id,
                                                  std::optional<std::string_view> entry_id);

}  // namespace rux
