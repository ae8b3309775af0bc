#include "core/domain/files/upload_file.hpp"

#include <string>
#include <vector>

#include "core/app_state.hpp"
#include "core/domain/files/connector_ids.hpp"
#include "core/domain/files/entry_loading.hpp"
#include "core/domain/files/entry_names.hpp"
#include "core/domain/files/upload.hpp"
#include "core/domain/files/write_version.hpp"
#include "core/domain/reach/reachable_space.hpp"
#include "core/domain/reach/via_space_scope.hpp"
#include "core/events/build_event.hpp"
#include "core/events/state_stamper.hpp"
#include "core/identity/principal.hpp"
#include "core/store/content_store.hpp"
#include "proto/event_messages.hpp"

namespace rux {
namespace {

constexpr int kLastSuffix = 100;

}  // namespace

EntryRow file_listing_row(const FileRecord& f) {
  EntryRow row;
  row.organisation_id = f.organisation_id;
  row.workspace_id = f.workspace_id;
  row.parent_id = f.parent_id;
  row.kind = EntryKind::File;
  row.name_key = entry_name_key(f.name);
  row.id = f.id;
  row.name = f.name;
  row.size_bytes = static_cast<std::int64_t>(f.size_bytes);
  row.content_type = f.content_type;
  row.scan_status = f.scan_status;
  row.has_served_version = f.served_version.has_value();
  row.current_version = f.current_version;
  row.updated_at = f.updated_at;
  row.updated_by = f.updated_by;
  return row;
}

namespace {

Result<CreatedFile> create_space_file(const AppState& state, const Principal& caller,
                                      std::string_view organisation_id, std::string_view workspace_id,
                                      std::string_view parent_id, std::string_view requested_name,
                                      OnConflict on_conflict, UploadBody upload) {
  auto access = resolve_reachable_space(state, caller, organisation_id, workspace_id, WorkspaceAction::EditContent,
                                        /*drop_box_operation=*/true);
  if (!access) return std::unexpected(std::move(access.error()));
  auto name = validate_entry_name(requested_name);
  if (!name) return std::unexpected(std::move(name.error()));
  auto chain = load_folder_entry(state, organisation_id, workspace_id, parent_id);
  if (!chain) return std::unexpected(std::move(chain.error()));
  auto admitted = admit_upload_unmetered(state.files_settings, state.uploads, upload.declared_length,
                                         caller.user_id());
  if (!admitted) return std::unexpected(std::move(admitted.error()));
  if (!state.blobs) return std::unexpected(AppError::internal());

  store::ContentStore& content = *state.stores.content;
  const std::string file_id = state.ids->next().to_string();
  const std::string version_id = state.ids->next().to_string();

  // The name claim: the given name, or under `rename` the numbered names after it.
  std::string chosen = *name;
  store::NameClaim claim{std::string(organisation_id), std::string(workspace_id), std::string(parent_id),
                         entry_name_key(chosen),       file_id,                   EntryKind::File};
  for (int tries = 1;; ++tries) {
    auto holder = content.claim_name(claim);
    if (!holder) return std::unexpected(store::store_error_to_app_error(std::move(holder.error())));
    if (!*holder) break;
    const std::string existing = (*holder)->entry_id;
    auto visible = reach_permission_check(state, *access, existing);
    if (!visible) return std::unexpected(std::move(visible.error()));
    if (!*visible) return std::unexpected(drop_box_conflict_error(existing));
    if (on_conflict == OnConflict::NewVersion && (*holder)->kind == EntryKind::File) {
      // The upload becomes the file's next version, with no base to compare.
      auto written = files_write_version(state, caller, *access,
                                         VersionWrite{.file_id = existing,
                                                      .base = std::nullopt,
                                                      .declared_type = std::move(upload.declared_type),
                                                      .declared_length = admitted->declared_length,
                                                      .body = std::move(upload.body),
                                                      .source = FileVersionSource::Upload});
      if (!written) return std::unexpected(std::move(written.error()));
      return CreatedFile{std::move(*written), false};
    }
    if (on_conflict != OnConflict::Rename || tries >= kLastSuffix) {
      return std::unexpected(name_taken_error(existing));
    }
    chosen = name_with_suffix(*name, std::to_string(tries + 1));
    claim.name_key = entry_name_key(chosen);
  }
  // From here every failure gives the name back.
  auto fail = [&](AppError error) -> Result<CreatedFile> {
    (void)content.release_name(claim);
    return std::unexpected(std::move(error));
  };

  const Timestamp now = state.clock->now();
  const std::string object_key = new_version_object_key(organisation_id, file_id, version_id);
  auto receipt = files_receive_upload(content, *state.blobs,
                                      PendingObject{object_key, std::string(organisation_id), now}, chosen,
                                      std::move(upload.body), admitted->declared_length);
  if (!receipt) return fail(std::move(receipt.error()));

  FileRecord file{.organisation_id = std::string(organisation_id),
                  .workspace_id = std::string(workspace_id),
                  .id = file_id,
                  .parent_id = std::string(parent_id),
                  .name = chosen,
                  .status = FileStatus::Active,
                  .current_version = 1,
                  .current_version_id = version_id,
                  .served_version = std::nullopt,
                  .served_version_id = std::nullopt,
                  .size_bytes = receipt->size,
                  .content_type = receipt->content_type,
                  .scan_status = ScanStatus::Scanning,
                  .revision = 1,
                  .trashed_at = std::nullopt,
                  .trashed_by = std::nullopt,
                  .created_by = caller.user_id(),
                  .created_at = now,
                  .updated_at = now,
                  .updated_by = caller.user_id()};
  const FileVersionRecord version = build_version_record(organisation_id, file_id, 1, version_id, *receipt,
                                                         upload.declared_type, FileVersionSource::Upload,
                                                         caller.user_id(), now);
  PendingScan scan{file.organisation_id, file.workspace_id, file_id, 1, version_id, now};

  const auto stamper = event_stamper(state);
  std::vector<OutboxEvent> events;
  events.push_back(events::build_event(
      stamper, caller.user_id(), organisation_id, workspace_id,
      events::Payload::file_created(events::FileCreated{.file_id = file_id,
                                                        .parent_id = file.parent_id,
                                                        .name = file.name,
                                                        .version_id = version_id,
                                                        .size_bytes = static_cast<std::int64_t>(receipt->size),
                                                        .content_type = receipt->content_type})));
  std::vector<store::ContentChange> changes{store::change::PutFile{file}, store::change::PutFileVersion{version},
                                            store::change::PutListing{file_listing_row(file)},
                                            store::change::PutPendingScan{scan}};
  if (const auto origin = acting_via_space(*access)) {
    events.push_back(events::build_event(
        stamper, caller.user_id(), organisation_id, workspace_id,
        events::Payload::workspace_connection_file_written(events::WorkspaceConnectionFileWritten{
            .target_workspace_id = file.workspace_id,
            .origin_workspace_id = *origin,
            .entry_id = file_id,
            .entry_kind = "file",
            .operation = "created",
            .version = 1})));
    changes.push_back(store::change::NoteReachCreation{
        store::DropBoxRecord{file.organisation_id, file.workspace_id, *origin, file_id, now, EntryKind::File}});
  }

  auto failed_commit = [&](AppError error) -> Result<CreatedFile> {
    (void)content.release_name(claim);
    discard_upload(content, *state.blobs, object_key);
    return std::unexpected(std::move(error));
  };
  auto number = content.claim_version_number(organisation_id, file_id, 1, version_id);
  if (!number) return failed_commit(store::store_error_to_app_error(std::move(number.error())));
  if (!*number) return failed_commit(AppError::internal());
  if (auto applied = content.apply_content_changes(changes, events); !applied) {
    (void)content.release_version_claim(organisation_id, file_id, 1, version_id);
    return failed_commit(store::store_error_to_app_error(std::move(applied.error())));
  }
  forget_pending_object(content, object_key);
  return CreatedFile{rux_file_view(file, *chain, access->record.name, *access), true};
}

}  // namespace

Result<CreatedFile> files_create_file(const AppState& state, const Principal& caller,
                                      std::string_view organisation_id, std::string_view workspace_id,
                                      std::optional<std::string_view> parent_id, std::string_view name,
                                      OnConflict on_conflict, UploadBody upload) {
  if (parent_id) {
    auto drive = resolve_connector_location(state, organisation_id, workspace_id, *parent_id);
    if (!drive) return std::unexpected(std::move(drive.error()));
    // Uploading into a mounted drive goes to the provider; without mounts no parent
    // ever resolves to one.
    if (*drive) return std::unexpected(AppError::not_found("folder"));
  }
  return create_space_file(state, caller, organisation_id, workspace_id, parent_id.value_or(kRootFolderId), name,
                           on_conflict, std::move(upload));
}

}  // namespace rux
