#include "core/domain/files/trash.hpp"

#include <vector>

#include "core/app_state.hpp"
#include "core/domain/files/connector_ids.hpp"
#include "core/domain/files/entry_events.hpp"
#include "core/domain/files/entry_loading.hpp"
#include "core/domain/files/entry_names.hpp"
#include "core/domain/files/folder_operations.hpp"
#include "core/domain/files/trash_record.hpp"
#include "core/domain/files/upload_file.hpp"
#include "core/domain/reach/reachable_space.hpp"
#include "core/domain/spaces/space_rules.hpp"
#include "core/events/build_event.hpp"
#include "core/events/state_stamper.hpp"
#include "core/identity/principal.hpp"
#include "core/store/content_store.hpp"
#include "proto/event_messages.hpp"

namespace rux {
namespace {

Result<WorkspaceAccess> writable_space(const AppState& state, const Principal& caller, std::string_view organisation_id,
                                       std::string_view workspace_id, std::string_view entry_id) {
  // The space first: which ids are drive ids or mount folders is nothing an
  // outsider may learn.
  auto access = resolve_reachable_space(state, caller, organisation_id, workspace_id, WorkspaceAction::EditContent,
                                        /*drop_box_operation=*/true);
  if (!access) return access;
  // Drive items are trashed at their provider; this build mounts no drive, so a
  // drive id names nothing.
  auto drive = resolve_connector_location(state, organisation_id, workspace_id, entry_id);
  if (!drive) return std::unexpected(std::move(drive.error()));
  if (*drive) return std::unexpected(AppError::not_found("file"));
  return access;
}

// How often a trash starts again after another writer changed the entry under it.
constexpr int kTrashAttempts = 3;

// The trash itself: the changed record, the row's removal, the trash record and the
// release of the name claim, with the events, in one change set, which holds only while
// the entry still has the revision `read` it was read at. False when it did not.
Result<bool> commit_trash(const AppState& state, const Principal& caller, const WorkspaceAccess& access,
                          store::ContentChange changed_record, std::uint64_t read, const EntryRow& row,
                          const TrashRecord& record, events::Payload trashed) {
  const auto stamper = event_stamper(state);
  std::vector<OutboxEvent> events{
      events::build_event(stamper, caller.user_id(), record.organisation_id, record.workspace_id, std::move(trashed))};
  if (auto via = connection_write_event(stamper, caller.user_id(), access, record.organisation_id, record.workspace_id,
                                        record.id, enum_text(record.kind), "trashed"))
    events.push_back(std::move(*via));
  const std::vector<store::ContentChange> changes{
      store::change::ExpectRevision{record.organisation_id, record.workspace_id, record.id, record.kind, read},
      std::move(changed_record), store::change::DeleteListing{row}, store::change::PutTrash{record},
      store::change::ReleaseName{
          store::NameClaim{row.organisation_id, row.workspace_id, row.parent_id, row.name_key, row.id, row.kind}}};
  auto applied = state.stores.content->apply_content_changes(changes, events);
  if (!applied) return std::unexpected(store::store_error_to_app_error(std::move(applied.error())));
  return *applied == store::ContentApplyOutcome::Applied;
}

// One try of a trash: none when another writer changed the entry between its read and
// the write, and the trash has to start again from what is stored then.
Result<std::optional<TrashItem>> trash_folder_once(const AppState& state, const Principal& caller,
                                                   std::string_view organisation_id, std::string_view workspace_id,
                                                   std::string_view folder_id,
                                                   std::optional<std::string_view> if_match) {
  auto access = writable_space(state, caller, organisation_id, workspace_id, folder_id);
  if (!access) return std::unexpected(std::move(access.error()));
  if (drop_box_via_spaces(*access)) return std::unexpected(drop_box_forbidden_error());
  auto chain = load_folder_entry(state, organisation_id, workspace_id, folder_id);
  if (!chain) return std::unexpected(std::move(chain.error()));
  if (chain->empty()) return std::unexpected(AppError::not_found("folder"));
  if (!if_match_matches(if_match, static_cast<std::int64_t>(chain->back().revision)))
    return std::unexpected(
        precondition_failed_error(folder_entry_to_plain_json(rux_folder_view(*chain, access->record.name, *access))));

  FolderRecord folder = chain->back();
  chain->pop_back();  // the ancestors: the original path
  const TrashRecord record =
      build_trash_record(*state.clock, organisation_id, workspace_id, folder.id, EntryKind::Folder, folder.name,
                         folder.parent_id, caller.user_id(), state.files_settings.trash_retention_days);
  const EntryRow row = folder_listing_row(folder);
  FolderRecord changed = folder;
  changed.status = FileStatus::Trashed;
  changed.trashed_at = record.trashed_at;
  changed.trashed_by = caller.user_id();
  changed.updated_at = record.trashed_at;
  changed.revision += 1;

  if (auto done = commit_trash(state, caller, *access, store::change::PutFolder{changed}, folder.revision, row, record,
                               events::Payload::folder_trashed(events::FolderTrashed{.folder_id = folder.id}));
      !done || !*done)
    return done ? Result<std::optional<TrashItem>>() : std::unexpected(std::move(done.error()));
  return trash_item_view(record, *chain, access->record.name);
}

Result<std::optional<TrashItem>> trash_file_once(const AppState& state, const Principal& caller,
                                                 std::string_view organisation_id, std::string_view workspace_id,
                                                 std::string_view file_id, std::optional<std::string_view> if_match) {
  auto access = writable_space(state, caller, organisation_id, workspace_id, file_id);
  if (!access) return std::unexpected(std::move(access.error()));
  auto allowed = reach_permission_check(state, *access, file_id);
  if (!allowed) return std::unexpected(std::move(allowed.error()));
  if (!*allowed) return std::unexpected(drop_box_forbidden_error());
  auto loaded = load_file_entry(state, organisation_id, workspace_id, file_id);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  const FileRecord& file = loaded->first;
  if (!if_match_matches(if_match, static_cast<std::int64_t>(file.revision)))
    return std::unexpected(precondition_failed_error(
        file_entry_to_plain_json(rux_file_view(file, loaded->second, access->record.name, *access))));

  const TrashRecord record =
      build_trash_record(*state.clock, organisation_id, workspace_id, file.id, EntryKind::File, file.name,
                         file.parent_id, caller.user_id(), state.files_settings.trash_retention_days);
  const EntryRow row = file_listing_row(file);
  FileRecord changed = file;
  changed.status = FileStatus::Trashed;
  changed.trashed_at = record.trashed_at;
  changed.trashed_by = caller.user_id();
  changed.updated_at = record.trashed_at;
  changed.updated_by = caller.user_id();
  changed.revision += 1;

  if (auto done = commit_trash(state, caller, *access, store::change::PutFile{changed}, file.revision, row, record,
                               events::Payload::file_trashed(events::FileTrashed{.file_id = file.id}));
      !done || !*done)
    return done ? Result<std::optional<TrashItem>>() : std::unexpected(std::move(done.error()));
  return trash_item_view(record, loaded->second, access->record.name);
}

// Tries `once` again while other writers keep changing the entry; after the last try,
// what a stale If-Match gets.
template <class Once>
Result<TrashItem> with_attempts(const AppState& state, const Principal& caller, std::string_view organisation_id,
                                std::string_view workspace_id, std::string_view entry_id, EntryKind kind,
                                Once once) {
  for (int attempt = 1;; ++attempt) {
    auto done = once();
    if (!done) return std::unexpected(std::move(done.error()));
    if (*done) return std::move(**done);
    if (attempt >= kTrashAttempts) {
      auto access = writable_space(state, caller, organisation_id, workspace_id, entry_id);
      if (!access) return std::unexpected(std::move(access.error()));
      return std::unexpected(stale_entry_error(state, *access, organisation_id, workspace_id, entry_id, kind));
    }
  }
}

}  // namespace

Result<TrashItem> files_trash_folder(const AppState& state, const Principal& caller, std::string_view organisation_id,
                                     std::string_view workspace_id, std::string_view folder_id,
                                     std::optional<std::string_view> if_match) {
  return with_attempts(state, caller, organisation_id, workspace_id, folder_id, EntryKind::Folder, [&] {
    return trash_folder_once(state, caller, organisation_id, workspace_id, folder_id, if_match);
  });
}

Result<TrashItem> trash_file(const AppState& state, const Principal& caller, std::string_view organisation_id,
                             std::string_view workspace_id, std::string_view file_id,
                             std::optional<std::string_view> if_match) {
  return with_attempts(state, caller, organisation_id, workspace_id, file_id, EntryKind::File, [&] {
    return trash_file_once(state, caller, organisation_id, workspace_id, file_id, if_match);
  });
}

}  // namespace rux
