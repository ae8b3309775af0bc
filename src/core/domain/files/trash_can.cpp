#include "core/domain/files/trash_can.hpp"

#include <charconv>
#include <limits>
#include <vector>

#include "base/page_cursor.hpp"
#include "core/app_state.hpp"
#include "core/domain/files/entry_loading.hpp"
#include "core/domain/files/entry_move.hpp"
#include "core/domain/files/entry_names.hpp"
#include "core/domain/files/folder_operations.hpp"
#include "core/domain/files/purge.hpp"
#include "core/domain/files/upload_file.hpp"
#include "core/domain/files/versions.hpp"
#include "core/domain/reach/reachable_space.hpp"
#include "core/domain/spaces/space_access.hpp"
#include "core/events/build_event.hpp"
#include "core/events/state_stamper.hpp"
#include "core/identity/principal.hpp"
#include "core/jobs/job_queue.hpp"
#include "core/store/content_store.hpp"
#include "proto/event_messages.hpp"

namespace rux {
namespace {

constexpr int kRestoreNames = 20;
// How often a restore starts again after another writer changed the entry under it.
constexpr int kRestoreAttempts = 3;

AppError from_store(store::StoreError error) { return store::store_error_to_app_error(std::move(error)); }
AppError invalid_cursor() { return AppError::make(422, "validation_failed", "invalid cursor"); }

// Listing and restoring need an editor's role and still work in an archived space
// (the restore refuses it on its own); purging needs an admin.
Result<WorkspaceAccess> trash_access(const AppState& state, const Principal& caller, std::string_view organisation_id,
                                     std::string_view workspace_id) {
  return resolve_reachable_space(state, caller, organisation_id, workspace_id, WorkspaceAction::CancelRun,
                                 /*drop_box_operation=*/false);
}

std::string time_cursor(const TrashRecord& record) {
  return encode_cursor(std::to_string(record.trashed_at.unix_millis()) + "|" + record.id);
}

Result<std::optional<TrashCursor>> read_time_cursor(const std::optional<std::string>& cursor) {
  if (!cursor || cursor->empty()) return std::optional<TrashCursor>();
  auto text = decode_cursor(*cursor);
  if (!text) return std::unexpected(std::move(text.error()));
  const auto bar = text->find('|');
  if (bar == std::string::npos) return std::unexpected(invalid_cursor());
  std::string_view millis = std::string_view(*text).substr(0, bar);
  if (millis.starts_with('+')) millis.remove_prefix(1);
  std::int64_t value = 0;
  const char* end = millis.data() + millis.size();
  auto [at, error] = std::from_chars(millis.data(), end, value);
  constexpr std::int64_t kMaxMillis = std::numeric_limits<std::int64_t>::max() / 1'000'000;
  if (millis.empty() || error != std::errc{} || at != end || value > kMaxMillis || value < -kMaxMillis)
    return std::unexpected(invalid_cursor());
  return std::optional<TrashCursor>(TrashCursor{Timestamp::from_unix_millis(value), text->substr(bar + 1)});
}

// The folder chain of where the entry was, when every folder of it is still there.
std::optional<FolderChain> reachable_chain(const AppState& state, const TrashRecord& record) {
  auto chain = load_folder_entry(state, record.organisation_id, record.workspace_id, record.original_parent_id);
  if (!chain) return std::nullopt;
  return std::move(*chain);
}

struct TrashedEntry {
  std::optional<FileRecord> file;
  std::optional<FolderRecord> folder;
};

Result<TrashedEntry> find_trash_item(const AppState& state, std::string_view organisation_id,
                                     std::string_view workspace_id, std::string_view entry_id) {
  auto file = state.stores.content->get_file(organisation_id, workspace_id, entry_id);
  if (!file) return std::unexpected(from_store(std::move(file.error())));
  if (*file && (*file)->status == FileStatus::Trashed) return TrashedEntry{std::move(*file), std::nullopt};
  auto folder = state.stores.content->get_folder(organisation_id, workspace_id, entry_id);
  if (!folder) return std::unexpected(from_store(std::move(folder.error())));
  if (*folder && (*folder)->status == FileStatus::Trashed) return TrashedEntry{std::nullopt, std::move(*folder)};
  return std::unexpected(AppError::not_found("trash item"));
}

}  // namespace

Result<TrashPage> files_list_trash(const AppState& state, const Principal& caller, std::string_view organisation_id,
                                   std::string_view workspace_id, std::optional<std::uint32_t> limit,
                                   const std::optional<std::string>& cursor) {
  auto access = trash_access(state, caller, organisation_id, workspace_id);
  if (!access) return std::unexpected(std::move(access.error()));
  auto page = checked_page_limit(limit);
  if (!page) return std::unexpected(std::move(page.error()));
  auto after = read_time_cursor(cursor);
  if (!after) return std::unexpected(std::move(after.error()));
  auto rows = state.stores.content->list_trash(organisation_id, workspace_id, *after, page->limit + 1);
  if (!rows) return std::unexpected(from_store(std::move(rows.error())));
  TrashPage answer;
  const bool more = rows->size() > page->limit;
  if (more) rows->resize(page->limit);
  for (const TrashRecord& row : *rows) {
    const FolderChain chain = reachable_chain(state, row).value_or(FolderChain{});
    answer.items.push_back(trash_item_view(row, chain, access->record.name));
  }
  if (more) answer.next_cursor = time_cursor(rows->back());
  return answer;
}

Result<RestoredEntry> files_restore_trash(const AppState& state, const Principal& caller,
                                          std::string_view organisation_id, std::string_view workspace_id,
                                          std::string_view entry_id) {
  auto access = trash_access(state, caller, organisation_id, workspace_id);
  if (!access) return std::unexpected(std::move(access.error()));
  if (access->read_only)
    return std::unexpected(AppError::make(409, "workspace_archived", "this space is archived and read-only"));
  store::ContentStore& content = *state.stores.content;
  for (int attempt = 1;; ++attempt) {
    auto item = find_trash_item(state, organisation_id, workspace_id, entry_id);
    if (!item) return std::unexpected(std::move(item.error()));
    const std::int64_t retention = state.files_settings.trash_retention_days;
    const TrashRecord record = item->file ? trash_record_for(state, *item->file, retention)
                                          : trash_record_for(state, *item->folder, retention);
    const EntryKind kind = record.kind;
    const std::string target = reachable_chain(state, record) ? record.original_parent_id : std::string(kRootFolderId);

    std::string name = record.name;
    std::optional<store::NameClaim> claim;
    for (int tries = 1;; ++tries) {
      store::NameClaim candidate{
          std::string(organisation_id), std::string(workspace_id), target, entry_name_key(name), record.id, kind};
      auto holder = content.claim_name(candidate);
      if (!holder) return std::unexpected(from_store(std::move(holder.error())));
      if (!*holder) {
        claim = std::move(candidate);
        break;
      }
      if (tries >= kRestoreNames) return std::unexpected(name_taken_error((*holder)->entry_id));
      name = name_with_suffix(record.name, tries == 1 ? std::string("restored") : "restored " + std::to_string(tries));
    }

    const Timestamp now = state.clock->now();
    EntryRow row;
    std::vector<store::ContentChange> changes;
    events::Payload restored =
        events::Payload::file_restored(events::FileRestored{.file_id = record.id, .to_parent_id = target});
    // Active again, where the claim put it, under the claimed name.
    const auto back = [&](auto entry) {
      entry.status = FileStatus::Active;
      entry.parent_id = target;
      entry.name = name;
      entry.trashed_at.reset();
      entry.trashed_by.reset();
      entry.revision += 1;
      entry.updated_at = now;
      return entry;
    };
    if (item->file) {
      FileRecord file = back(*item->file);
      file.updated_by = caller.user_id();
      row = file_listing_row(file);
      changes.push_back(store::change::PutFile{std::move(file)});
    } else {
      FolderRecord folder = back(*item->folder);
      row = folder_listing_row(folder);
      changes.push_back(store::change::PutFolder{std::move(folder)});
      restored =
          events::Payload::folder_restored(events::FolderRestored{.folder_id = record.id, .to_parent_id = target});
    }
    changes.push_back(store::change::PutListing{row});
    changes.push_back(store::change::DeleteTrash{record.organisation_id, record.workspace_id, record.id});
    const std::vector<OutboxEvent> events{events::build_event(event_stamper(state), caller.user_id(), organisation_id,
                                                              workspace_id, std::move(restored))};
    // The entry as it was read, so that another writer's change in between (a second
    // restore, a scan's verdict) is never written over: the restore starts again from
    // what is stored then.
    changes.push_back(store::change::ExpectRevision{record.organisation_id, record.workspace_id, record.id, kind,
                                                    item->file ? item->file->revision : item->folder->revision});
    auto applied = content.apply_content_changes(changes, events);
    if (applied && *applied == store::ContentApplyOutcome::Applied)
      return RestoredEntry{
          .entry = listing_item_view(row), .restored_to_parent_id = target, .renamed = name != record.name};
    give_back_entry_claim(state, *claim);
    if (!applied) return std::unexpected(from_store(std::move(applied.error())));
    if (attempt >= kRestoreAttempts)
      return std::unexpected(AppError::make(409, "conflict", "the entry kept changing while it was restored"));
  }
}

Result<QueuedJob> files_purge_trash(const AppState& state, const Principal& caller, std::string_view organisation_id,
                                    std::string_view workspace_id, std::optional<std::string_view> entry_id) {
  auto access = authorize_workspace(state, caller, organisation_id, workspace_id, WorkspaceAction::PurgeTrash);
  if (!access) return std::unexpected(std::move(access.error()));
  if (entry_id) {
    if (auto item = find_trash_item(state, organisation_id, workspace_id, *entry_id); !item)
      return std::unexpected(std::move(item.error()));
  }
  if (!state.job_queue)
    return std::unexpected(AppError::make(503, "jobs_unavailable", "background jobs are not available right now"));
  jobs::NewJob job;
  job.job_type = std::string(kFilePurgeJob);
  job.payload = jobs::payload_value(
      jobs::PurgePayload{.organisation_id = std::string(organisation_id),
                         .workspace_id = std::string(workspace_id),
                         .entry_id = entry_id ? std::optional<std::string>(*entry_id) : std::nullopt});
  job.organisation_id = std::string(organisation_id);
  job.created_by = caller.user_id();
  job.resource_id = std::string(entry_id.value_or(workspace_id));
  job.max_attempts = 5;
  auto enqueued = state.job_queue->enqueue(std::move(job));
  if (!enqueued) {
    if (enqueued.error().store_error) return std::unexpected(from_store(*enqueued.error().store_error));
    return std::unexpected(AppError::internal());
  }
  return QueuedJob{.id = enqueued->job_id, .job_type = std::string(kFilePurgeJob), .status = JobStatus::Queued};
}

}  // namespace rux
