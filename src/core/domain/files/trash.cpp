#include "core/domain/files/trash.hpp"

#include <vector>

#include "core/app_state.hpp"
#include "core/domain/files/connector_ids.hpp"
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

AppError drop_box_forbidden() {
  return AppError::make(403, "drop_box_forbidden", "your space can only change what it created in this space");
}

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

void connection_event(std::vector<OutboxEvent>& events, const events::EventStamper& stamper, const Principal& caller,
                      const WorkspaceAccess& access, std::string_view organisation_id, std::string_view workspace_id,
                      std::string_view entry_id, std::string_view kind) {
  if (const auto origin = acting_via_space(access)) {
    events.push_back(
        events::build_event(stamper, caller.user_id(), organisation_id, workspace_id,
                            events::Payload::workspace_connection_file_written(
                                events::WorkspaceConnectionFileWritten{.target_workspace_id = std::string(workspace_id),
                                                                       .origin_workspace_id = *origin,
                                                                       .entry_id = std::string(entry_id),
                                                                       .entry_kind = std::string(kind),
                                                                       .operation = "trashed",
                                                                       .version = 0})));
  }
}

}  // namespace

Result<TrashItem> files_trash_folder(const AppState& state, const Principal& caller, std::string_view organisation_id,
                                     std::string_view workspace_id, std::string_view folder_id,
                                     std::optional<std::string_view> if_match) {
  auto access = writable_space(state, caller, organisation_id, workspace_id, folder_id);
  if (!access) return std::unexpected(std::move(access.error()));
  if (drop_box_via_spaces(*access)) return std::unexpected(drop_box_forbidden());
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

  const auto stamper = event_stamper(state);
  std::vector<OutboxEvent> events;
  events.push_back(events::build_event(stamper, caller.user_id(), organisation_id, workspace_id,
                                       events::Payload::folder_trashed(events::FolderTrashed{.folder_id = folder.id})));
  connection_event(events, stamper, caller, *access, organisation_id, workspace_id, folder.id, "folder");
  const std::vector<store::ContentChange> changes{
      store::change::PutFolder{changed}, store::change::DeleteListing{row}, store::change::PutTrash{record},
      store::change::ReleaseName{store::NameClaim{folder.organisation_id, folder.workspace_id, folder.parent_id,
                                                  row.name_key, folder.id, EntryKind::Folder}}};
  if (auto applied = state.stores.content->apply_content_changes(changes, events); !applied)
    return std::unexpected(store::store_error_to_app_error(std::move(applied.error())));
  return trash_item_view(record, *chain, access->record.name);
}

Result<TrashItem> trash_file(const AppState& state, const Principal& caller, std::string_view organisation_id,
                             std::string_view workspace_id, std::string_view file_id,
                             std::optional<std::string_view> if_match) {
  auto access = writable_space(state, caller, organisation_id, workspace_id, file_id);
  if (!access) return std::unexpected(std::move(access.error()));
  auto allowed = reach_permission_check(state, *access, file_id);
  if (!allowed) return std::unexpected(std::move(allowed.error()));
  if (!*allowed) return std::unexpected(drop_box_forbidden());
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

  const auto stamper = event_stamper(state);
  std::vector<OutboxEvent> events;
  events.push_back(events::build_event(stamper, caller.user_id(), organisation_id, workspace_id,
                                       events::Payload::file_trashed(events::FileTrashed{.file_id = file.id})));
  connection_event(events, stamper, caller, *access, organisation_id, workspace_id, file.id, "file");
  const std::vector<store::ContentChange> changes{
      store::change::PutFile{changed}, store::change::DeleteListing{row}, store::change::PutTrash{record},
      store::change::ReleaseName{store::NameClaim{file.organisation_id, file.workspace_id, file.parent_id, row.name_key,
                                                  file.id, EntryKind::File}}};
  if (auto applied = state.stores.content->apply_content_changes(changes, events); !applied)
    return std::unexpected(store::store_error_to_app_error(std::move(applied.error())));
  return trash_item_view(record, loaded->second, access->record.name);
}

}  // namespace rux
