#include "core/domain/files/folder_operations.hpp"

#include <string>
#include <vector>

#include "core/app_state.hpp"
#include "core/domain/files/connector_ids.hpp"
#include "core/domain/files/entry_names.hpp"
#include "core/domain/reach/reachable_space.hpp"
#include "core/domain/reach/via_space_scope.hpp"
#include "core/events/build_event.hpp"
#include "core/events/state_stamper.hpp"
#include "core/identity/principal.hpp"
#include "core/store/content_store.hpp"
#include "proto/event_messages.hpp"

namespace rux {

AppError too_deep_error() {
  return AppError::make(422, "too_deep",
                        "folders nest at most " + std::to_string(kMaxNestedFolders) + " levels deep");
}

EntryRow folder_listing_row(const FolderRecord& f) {
  EntryRow row;
  row.organisation_id = f.organisation_id;
  row.workspace_id = f.workspace_id;
  row.parent_id = f.parent_id;
  row.kind = EntryKind::Folder;
  row.name_key = entry_name_key(f.name);
  row.id = f.id;
  row.name = f.name;
  row.updated_at = f.updated_at;
  row.updated_by = f.created_by;
  return row;
}

namespace {

// The space's own tree below `parent_id` ("root" for the top level).
Result<FolderEntryView> create_space_folder(const AppState& state, const Principal& caller,
                                            std::string_view organisation_id, std::string_view workspace_id,
                                            std::string_view parent_id, std::string_view requested_name) {
  // Creating is a write: a viewer is refused here, before the name is looked at.
  auto access = resolve_reachable_space(state, caller, organisation_id, workspace_id, WorkspaceAction::EditContent,
                                        /*drop_box_operation=*/true);
  if (!access) return std::unexpected(std::move(access.error()));
  auto name = validate_entry_name(requested_name);
  if (!name) return std::unexpected(std::move(name.error()));
  auto chain = load_folder_entry(state, organisation_id, workspace_id, parent_id);
  if (!chain) return std::unexpected(std::move(chain.error()));
  if (chain->size() >= kMaxNestedFolders) return std::unexpected(too_deep_error());

  const Timestamp now = state.clock->now();
  FolderRecord folder{.organisation_id = std::string(organisation_id),
                      .workspace_id = std::string(workspace_id),
                      .id = state.ids->next().to_string(),
                      .parent_id = std::string(parent_id),
                      .name = std::move(*name),
                      .source = std::string(kSourceRux),
                      .connection_id = std::nullopt,
                      .status = FileStatus::Active,
                      .trashed_at = std::nullopt,
                      .trashed_by = std::nullopt,
                      .revision = 1,
                      .created_by = caller.user_id(),
                      .created_at = now,
                      .updated_at = now};

  const EntryRow row = folder_listing_row(folder);
  const store::NameClaim claim{folder.organisation_id, folder.workspace_id, folder.parent_id,
                               row.name_key,           folder.id,           EntryKind::Folder};
  auto holder = state.stores.content->claim_name(claim);
  if (!holder) return std::unexpected(store::store_error_to_app_error(std::move(holder.error())));
  if (*holder) {
    auto visible = reach_permission_check(state, *access, (*holder)->entry_id);
    if (!visible) return std::unexpected(std::move(visible.error()));
    return std::unexpected(*visible ? name_taken_error((*holder)->entry_id)
                                    : drop_box_conflict_error((*holder)->entry_id));
  }

  const auto stamper = event_stamper(state);
  std::vector<OutboxEvent> events;
  events.push_back(events::build_event(
      stamper, caller.user_id(), organisation_id, workspace_id,
      events::Payload::folder_created(
          events::FolderCreated{.folder_id = folder.id, .parent_id = folder.parent_id, .name = folder.name})));
  std::vector<store::ContentChange> changes{store::change::PutFolder{folder}, store::change::PutListing{row}};
  // A space writing here through a connection, without a right to change everything,
  // is noted as the folder's creator: the drop-box rule later lets it change it.
  if (const auto origin = acting_via_space(*access)) {
    events.push_back(events::build_event(
        stamper, caller.user_id(), organisation_id, workspace_id,
        events::Payload::workspace_connection_file_written(events::WorkspaceConnectionFileWritten{
            .target_workspace_id = folder.workspace_id,
            .origin_workspace_id = *origin,
            .entry_id = folder.id,
            .entry_kind = "folder",
            .operation = "created",
            .version = 0})));
    changes.push_back(store::change::NoteReachCreation{
        store::DropBoxRecord{folder.organisation_id, folder.workspace_id, *origin, folder.id, now, EntryKind::Folder}});
  }
  if (auto applied = state.stores.content->apply_content_changes(changes, events); !applied) {
    // The claim was taken for this folder alone; leaving it would lock the name.
    (void)state.stores.content->release_name(claim);
    return std::unexpected(store::store_error_to_app_error(std::move(applied.error())));
  }

  chain->push_back(std::move(folder));
  return rux_folder_view(*chain, access->record.name, *access);
}

}  // namespace

Result<FolderEntryView> files_create_folder(const AppState& state, const Principal& caller,
                                            std::string_view organisation_id, std::string_view workspace_id,
                                            std::optional<std::string_view> parent_id, std::string_view name) {
  if (parent_id) {
    auto drive = resolve_connector_location(state, organisation_id, workspace_id, *parent_id);
    if (!drive) return std::unexpected(std::move(drive.error()));
    // A folder inside a mounted drive is made at the provider; without mounts no parent
    // ever resolves to one.
    if (*drive) return std::unexpected(AppError::not_found("folder"));
  }
  return create_space_folder(state, caller, organisation_id, workspace_id, parent_id.value_or(kRootFolderId), name);
}

Result<FolderEntryView> files_get_folder(const AppState& state, const Principal& caller,
                                         std::string_view organisation_id, std::string_view workspace_id,
                                         std::string_view folder_id) {
  // The space first: whether an id is a mount folder or a drive item is nothing an
  // outsider may learn.
  auto access = resolve_reachable_space(state, caller, organisation_id, workspace_id, WorkspaceAction::ReadContent,
                                        /*drop_box_operation=*/true);
  if (!access) return std::unexpected(std::move(access.error()));

  if (folder_id.size() > 3 && folder_id.starts_with("ext.")) {
    // A drive folder is the provider's; with no mounts no drive id names one.
    return std::unexpected(AppError::not_found("folder"));
  }
  auto drive = resolve_connector_location(state, organisation_id, workspace_id, folder_id);
  if (!drive) {
    if (drive.error().status == 404) return std::unexpected(AppError::not_found("folder"));
    return std::unexpected(std::move(drive.error()));
  }
  if (*drive) {
    // Mount folders are not opened through connections.
    if (const auto via = current_via_space(); via && via->space_id != workspace_id)
      return std::unexpected(workspace_not_found());
    if (auto own = authorize_workspace(state, caller, organisation_id, workspace_id, WorkspaceAction::ReadContent);
        !own)
      return std::unexpected(std::move(own.error()));
    // The mount's own view comes with the drive connector.
    return std::unexpected(AppError::not_found("folder"));
  }

  if (auto reach = load_entry_in_reach(state, *access, folder_id, "folder"); !reach)
    return std::unexpected(std::move(reach.error()));
  auto chain = load_folder_entry(state, organisation_id, workspace_id, folder_id);
  if (!chain) return std::unexpected(std::move(chain.error()));
  if (chain->empty()) return std::unexpected(AppError::not_found("folder"));
  FolderEntryView view = rux_folder_view(*chain, access->record.name, *access);
  if (drop_box_via_spaces(*access)) {
    auto writable = reach_permission_check(state, *access, folder_id);
    if (!writable) return std::unexpected(std::move(writable.error()));
    if (!*writable) {
      auto& c = view.capabilities;
      c.write = c.rename = c.move = c.trash = c.restore_version = false;
    }
  }
  return view;
}

}  // namespace rux
