// Deleting trashed entries for good, and the `file.purge` job that does it.
//
//   purge_trash_item   a trashed file or folder of the space (anything else: zero counts,
//                      no error) and everything below it.
//   purge_file         every version's object, the search text, then the file's records
//                      with `file.purged` in one change set; an active file (one below a
//                      purged folder) also gives back its name claim.
//   purge_folder_tree  the folder's listing read from its start again and again, each
//                      row purged (a row without its record deleted on its own), then the
//                      folder with `folder.purged`, counting everything below it.
//
// Purges are repeatable: an object already gone counts as deleted, and each file and each
// folder leaves the store in one transaction with its event, so running a purge again
// completes one that failed or was stopped.
#pragma once

#include <cstdint>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"
#include "core/jobs/job_context.hpp"
#include "core/jobs/job_handler.hpp"
#include "core/jobs/job_payloads.hpp"
#include "core/store/content_store.hpp"
#include "proto/event_payload.hpp"
#include "records/file_records.hpp"

namespace rux {

struct AppState;

inline constexpr std::string_view kFilePurgeJob = "file.purge";

// 0 retention, 1 manual (the job), 2 workspace_deleted (the purge of a deleted space).
enum class PurgeReason : std::uint8_t { Retention, Manual, WorkspaceDeleted };
[[nodiscard]] std::string_view purge_reason_text(PurgeReason reason);

struct PurgeCounts {
  std::uint64_t files = 0;
  std::uint64_t folders = 0;
  std::uint64_t bytes = 0;
  PurgeCounts& operator+=(const PurgeCounts& other);
  friend bool operator==(const PurgeCounts&, const PurgeCounts&) = default;
};

// The trash record of an entry as it was trashed: its stored `trashed_at` (now when it has
// none) and the retention after it.
[[nodiscard]] TrashRecord trash_record_for(const AppState& state, const FileRecord& file, std::int64_t retention_days);
[[nodiscard]] TrashRecord trash_record_for(const AppState& state, const FolderRecord& folder,
                                           std::int64_t retention_days);

// Every id of the space's trash, most recently trashed first.
[[nodiscard]] Result<std::vector<std::string>> list_trash_ids(const AppState& state, std::string_view organisation_id,
                                                              std::string_view workspace_id);

[[nodiscard]] Result<PurgeCounts> purge_trash_item(const AppState& state, std::string_view organisation_id,
                                                   std::string_view workspace_id, std::string_view entry_id,
                                                   PurgeReason reason);

// `removal` takes the file out of where it was found: its trash record or its listing row.
[[nodiscard]] Result<void> purge_file(const AppState& state, const FileRecord& file,
                                      const store::ContentChange& removal, PurgeCounts& counts, PurgeReason reason);
[[nodiscard]] Result<void> purge_folder_tree(const AppState& state, const FolderRecord& folder,
                                             const store::ContentChange& removal, PurgeReason reason,
                                             PurgeCounts& counts);

// One run of the job: the payload's entry, or the whole trash, purged item by item with
// the reason `manual`; a stop between items ends the run as stopped. On success the
// result is {"files","folders","bytes"} for the whole run.
[[nodiscard]] jobs::RunOutcome run_file_purge(const AppState& state, std::stop_token stop,
                                              const jobs::PurgePayload& payload);
[[nodiscard]] jobs::PayloadJobHandler<jobs::PurgePayload>::Body file_purge_job_body();

// Pieces of the purge of a deleted space.
// "runs/orgs/<organisation>/<space>/": the space's stored run files.
[[nodiscard]] std::string space_runs_prefix(std::string_view organisation_id, std::string_view workspace_id);
// "apps/orgs/<organisation>/<space>/": the space's app files.
[[nodiscard]] std::string space_apps_prefix(std::string_view organisation_id, std::string_view workspace_id);
// 500 `internal`, no detail shown: `what` ("connections", "connection values") changed
// while the space purge ran; the next purge of the space deletes what is left.
[[nodiscard]] AppError purge_changed_error(std::string_view what);
// One event per space of the list, in list order, each carrying its own copy of `payload`.
[[nodiscard]] std::vector<OutboxEvent> events_for_spaces(const AppState& state, std::string_view organisation_id,
                                                         const events::Payload& payload,
                                                         std::span<const std::string> workspace_ids);

}  // namespace rux
