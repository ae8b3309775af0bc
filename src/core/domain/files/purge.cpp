#include "core/domain/files/purge.hpp"

#include <limits>
#include <optional>

#include <boost/json/object.hpp>

#include "core/app_state.hpp"
#include "core/blob/blob_store.hpp"
#include "core/domain/files/entry_names.hpp"
#include "core/domain/files/trash_record.hpp"
#include "core/events/build_event.hpp"
#include "core/events/state_stamper.hpp"
#include "proto/event_messages.hpp"

namespace rux {
namespace {

constexpr std::size_t kTrashPage = 500;
constexpr std::size_t kFolderPage = 200;

AppError from_store(store::StoreError error) { return store::store_error_to_app_error(std::move(error)); }

std::string content_prefix(std::string_view organisation_id, std::string_view file_id) {
  return "orgs/" + std::string(organisation_id) + "/files/" + std::string(file_id) + "/";
}
std::string quarantine_prefix(std::string_view organisation_id, std::string_view file_id) {
  return "quarantine/orgs/" + std::string(organisation_id) + "/" + std::string(file_id) + "/";
}

// "Already gone" is what a repeated purge finds; anything else ends the purge.
template <class T>
bool removed(const blob::BlobResult<T>& result) {
  return result || result.error().kind() == blob::BlobError::Kind::NotFound;
}

Result<void> apply(const AppState& state, std::span<const store::ContentChange> changes,
                   std::span<const OutboxEvent> events) {
  if (auto applied = state.stores.content->apply_content_changes(changes, events); !applied)
    return std::unexpected(from_store(std::move(applied.error())));
  return {};
}

Result<void> release_claim(const AppState& state, std::string_view organisation_id, std::string_view workspace_id,
                           std::string_view parent_id, std::string_view name, std::string_view id, EntryKind kind) {
  const store::NameClaim claim{std::string(organisation_id), std::string(workspace_id), std::string(parent_id),
                               entry_name_key(name), std::string(id), kind};
  if (auto released = state.stores.content->release_name(claim); !released)
    return std::unexpected(from_store(std::move(released.error())));
  return {};
}

template <class Entry>
TrashRecord record_for(const AppState& state, const Entry& entry, EntryKind kind, std::int64_t retention_days) {
  return build_trash_record(entry.trashed_at.value_or(state.clock->now()), entry.organisation_id, entry.workspace_id,
                            entry.id, kind, entry.name, entry.parent_id, entry.trashed_by.value_or(std::string()),
                            retention_days);
}

}  // namespace

std::string_view purge_reason_text(PurgeReason reason) {
  switch (reason) {
    case PurgeReason::Retention:
      return "retention";
    case PurgeReason::Manual:
      return "manual";
    case PurgeReason::WorkspaceDeleted:
      return "workspace_deleted";
  }
  return "manual";
}

PurgeCounts& PurgeCounts::operator+=(const PurgeCounts& other) {
  files += other.files;
  folders += other.folders;
  bytes += other.bytes;
  return *this;
}

TrashRecord trash_record_for(const AppState& state, const FileRecord& file, std::int64_t retention_days) {
  return record_for(state, file, EntryKind::File, retention_days);
}
TrashRecord trash_record_for(const AppState& state, const FolderRecord& folder, std::int64_t retention_days) {
  return record_for(state, folder, EntryKind::Folder, retention_days);
}

Result<std::vector<std::string>> list_trash_ids(const AppState& state, std::string_view organisation_id,
                                                std::string_view workspace_id) {
  std::vector<std::string> ids;
  std::optional<TrashCursor> after;
  // Ends on an empty page only: a short page may be followed by rows trashed meanwhile.
  for (;;) {
    auto page = state.stores.content->list_trash(organisation_id, workspace_id, after, kTrashPage);
    if (!page) return std::unexpected(from_store(std::move(page.error())));
    if (page->empty()) return ids;
    for (const TrashRecord& record : *page) ids.push_back(record.id);
    after = TrashCursor{page->back().trashed_at, page->back().id};
  }
}

Result<PurgeCounts> purge_trash_item(const AppState& state, std::string_view organisation_id,
                                     std::string_view workspace_id, std::string_view entry_id, PurgeReason reason) {
  const std::int64_t retention = state.files_settings.trash_retention_days;
  PurgeCounts counts;
  auto file = state.stores.content->get_file(organisation_id, workspace_id, entry_id);
  if (!file) return std::unexpected(from_store(std::move(file.error())));
  if (*file && (*file)->status == FileStatus::Trashed) {
    const TrashRecord record = trash_record_for(state, **file, retention);
    const store::ContentChange removal = store::change::DeleteTrash{record.organisation_id, record.workspace_id,
                                                                    record.id};
    if (auto purged = purge_file(state, **file, removal, counts, reason); !purged)
      return std::unexpected(std::move(purged.error()));
    return counts;
  }
  auto folder = state.stores.content->get_folder(organisation_id, workspace_id, entry_id);
  if (!folder) return std::unexpected(from_store(std::move(folder.error())));
  if (*folder && (*folder)->status == FileStatus::Trashed) {
    const TrashRecord record = trash_record_for(state, **folder, retention);
    const store::ContentChange removal = store::change::DeleteTrash{record.organisation_id, record.workspace_id,
                                                                    record.id};
    if (auto purged = purge_folder_tree(state, **folder, removal, reason, counts); !purged)
      return std::unexpected(std::move(purged.error()));
  }
  // Restored, purged already, or never trashed: nothing to do.
  return counts;
}

Result<void> purge_file(const AppState& state, const FileRecord& file, const store::ContentChange& removal,
                        PurgeCounts& counts, PurgeReason reason) {
  store::ContentStore& content = *state.stores.content;
  auto versions = content.list_file_versions(file.organisation_id, file.id, std::nullopt,
                                             std::numeric_limits<std::int64_t>::max());
  if (!versions) return std::unexpected(from_store(std::move(versions.error())));
  const std::string prefixes[] = {content_prefix(file.organisation_id, file.id),
                                  quarantine_prefix(file.organisation_id, file.id)};
  std::uint64_t bytes = 0;
  for (const FileVersionRecord& version : *versions)
    bytes += version.size_bytes > 0 ? static_cast<std::uint64_t>(version.size_bytes) : 0;

  // Only the file as read goes: one restored or changed meanwhile stays, with its content.
  std::vector<store::ContentChange> changes{
      store::change::ExpectRevision{file.organisation_id, file.workspace_id, file.id, EntryKind::File, file.revision},
      store::change::DeleteFile{file.organisation_id, file.workspace_id, file.id}};
  for (const FileVersionRecord& version : *versions)
    if (version.scan_status == ScanStatus::Scanning) changes.push_back(store::change::DeletePendingScan{version.id});
  changes.push_back(removal);
  const std::vector<OutboxEvent> events{events::build_event(
      event_stamper(state), std::nullopt, file.organisation_id, file.workspace_id,
      events::Payload::file_purged(events::FilePurged{.file_id = file.id,
                                                      .version_count = static_cast<std::int32_t>(versions->size()),
                                                      .bytes = static_cast<std::int64_t>(bytes),
                                                      .reason = std::string(purge_reason_text(reason))}))};
  auto applied = state.stores.content->apply_content_changes(changes, events);
  if (!applied) return std::unexpected(from_store(std::move(applied.error())));
  if (*applied == store::ContentApplyOutcome::Stale) return {};
  // The objects go only once no record names them: a failure before the commit leaves the
  // file whole, and an object a failed deletion leaves behind is swept at start-up as one
  // that no version names, so the purge itself has happened and says so.
  for (const FileVersionRecord& version : *versions) {
    const bool under_prefix =
        version.object_key.starts_with(prefixes[0]) || version.object_key.starts_with(prefixes[1]);
    // A deleted space's files go by their prefixes below. A version kept elsewhere is
    // deleted by its exact key: a prefix deletion would also take every object whose
    // key merely begins with it.
    if (reason == PurgeReason::WorkspaceDeleted && under_prefix) continue;
    (void)removed(state.blobs->delete_key(version.object_key));
  }
  if (reason == PurgeReason::WorkspaceDeleted) {
    for (const std::string& prefix : prefixes) (void)removed(state.blobs->delete_prefix(prefix));
  }
  // Text an extraction stored while the purge ran goes too.
  if (auto deleted = content.delete_search_text(file.organisation_id, file.id, std::nullopt); !deleted)
    return std::unexpected(from_store(std::move(deleted.error())));
  // A trashed file gave its name back when it was trashed.
  if (file.status == FileStatus::Active) {
    if (auto released = release_claim(state, file.organisation_id, file.workspace_id, file.parent_id, file.name,
                                       file.id, EntryKind::File);
        !released)
      return released;
  }
  counts.files += 1;
  counts.bytes += bytes;
  return {};
}

Result<void> purge_folder_tree(const AppState& state, const FolderRecord& folder, const store::ContentChange& removal,
                               PurgeReason reason, PurgeCounts& counts) {
  store::ContentStore& content = *state.stores.content;
  const PurgeCounts before = counts;
  // Every row handled is deleted, so the listing is read from its start each time.
  for (;;) {
    auto rows = content.list_children(folder.organisation_id, folder.workspace_id, folder.id, std::nullopt,
                                      kFolderPage);
    if (!rows) return std::unexpected(from_store(std::move(rows.error())));
    if (rows->empty()) break;
    for (const EntryRow& row : *rows) {
      const store::ContentChange row_removal = store::change::DeleteListing{row};
      if (row.kind == EntryKind::File) {
        auto file = content.get_file(folder.organisation_id, folder.workspace_id, row.id);
        if (!file) return std::unexpected(from_store(std::move(file.error())));
        auto done = *file ? purge_file(state, **file, row_removal, counts, reason)
                          : apply(state, std::span(&row_removal, 1), {});
        if (!done) return done;
      } else {
        auto child = content.get_folder(folder.organisation_id, folder.workspace_id, row.id);
        if (!child) return std::unexpected(from_store(std::move(child.error())));
        auto done = *child ? purge_folder_tree(state, **child, row_removal, reason, counts)
                           : apply(state, std::span(&row_removal, 1), {});
        if (!done) return done;
      }
    }
  }
  const std::vector<store::ContentChange> changes{
      store::change::DeleteFolder{folder.organisation_id, folder.workspace_id, folder.id}, removal};
  const std::vector<OutboxEvent> events{events::build_event(
      event_stamper(state), std::nullopt, folder.organisation_id, folder.workspace_id,
      events::Payload::folder_purged(
          events::FolderPurged{.folder_id = folder.id,
                               .file_count = static_cast<std::int64_t>(counts.files - before.files),
                               .bytes = static_cast<std::int64_t>(counts.bytes - before.bytes)}))};
  if (auto applied = apply(state, changes, events); !applied) return applied;
  if (folder.status == FileStatus::Active) {
    if (auto released = release_claim(state, folder.organisation_id, folder.workspace_id, folder.parent_id,
                                      folder.name, folder.id, EntryKind::Folder);
        !released)
      return released;
  }
  counts.folders += 1;
  return {};
}

jobs::RunOutcome run_file_purge(const AppState& state, std::stop_token stop, const jobs::PurgePayload& payload) {
  std::vector<std::string> ids;
  if (payload.entry_id) {
    ids.push_back(*payload.entry_id);
  } else {
    auto listed = list_trash_ids(state, payload.organisation_id, payload.workspace_id);
    if (!listed) return jobs::RunOutcome::error(listed.error().message);
    ids = std::move(*listed);
  }
  PurgeCounts totals;
  for (const std::string& id : ids) {
    // What was purged stays purged; the rest waits for another run.
    if (stop.stop_requested()) return jobs::RunOutcome::stopped();
    auto counts = purge_trash_item(state, payload.organisation_id, payload.workspace_id, id, PurgeReason::Manual);
    if (!counts) return jobs::RunOutcome::error(counts.error().message);
    totals += *counts;
  }
  boost::json::object result;
  result["files"] = totals.files;
  result["folders"] = totals.folders;
  result["bytes"] = totals.bytes;
  return jobs::RunOutcome::succeeded(std::move(result));
}

jobs::PayloadJobHandler<jobs::PurgePayload>::Body file_purge_job_body() {
  return [](jobs::JobContext& context, const jobs::PurgePayload& payload) {
    if (!context.app_context) return jobs::RunOutcome::error("the purge job runs without the application state");
    return run_file_purge(*context.app_context, context.stop_signal(), payload);
  };
}

std::string space_runs_prefix(std::string_view organisation_id, std::string_view workspace_id) {
  return "runs/orgs/" + std::string(organisation_id) + "/" + std::string(workspace_id) + "/";
}

std::string space_apps_prefix(std::string_view organisation_id, std::string_view workspace_id) {
  return "apps/orgs/" + std::string(organisation_id) + "/" + std::string(workspace_id) + "/";
}

AppError purge_changed_error(std::string_view) { return AppError::internal(); }

std::vector<OutboxEvent> events_for_spaces(const AppState& state, std::string_view organisation_id,
                                           const events::Payload& payload,
                                           std::span<const std::string> workspace_ids) {
  const auto stamper = event_stamper(state);
  std::vector<OutboxEvent> out;
  out.reserve(workspace_ids.size());
  for (const std::string& workspace_id : workspace_ids)
    out.push_back(events::build_event(stamper, std::nullopt, organisation_id, workspace_id, payload));
  return out;
}

}  // namespace rux
