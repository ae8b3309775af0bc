#include "core/domain/files/write_version.hpp"

#include <string>
#include <vector>

#include "base/record_codec.hpp"
#include "core/app_state.hpp"
#include "core/domain/files/entry_loading.hpp"
#include "core/domain/files/entry_names.hpp"
#include "core/domain/files/upload.hpp"
#include "core/domain/files/upload_file.hpp"
#include "core/domain/reach/reachable_space.hpp"
#include "core/domain/spaces/space_access.hpp"
#include "core/events/build_event.hpp"
#include "core/events/state_stamper.hpp"
#include "core/identity/principal.hpp"
#include "core/store/content_store.hpp"
#include "proto/event_messages.hpp"

namespace rux {
namespace {

constexpr int kMaxVersionClaims = 3;
// How often a new version's change set is rebuilt after another writer changed the file.
constexpr int kMaxStaleTries = 3;

std::optional<std::string> non_blank(const std::optional<std::string>& declared) {
  if (!declared) return std::nullopt;
  auto first = declared->find_first_not_of(" \t");
  if (first == std::string::npos) return std::nullopt;
  auto last = declared->find_last_not_of(" \t");
  return declared->substr(first, last - first + 1);
}

}  // namespace

store::change::ExpectRevision expect_revision(const FileRecord& read) {
  return store::change::ExpectRevision{read.organisation_id, read.workspace_id, read.id, EntryKind::File,
                                       read.revision};
}

Result<std::pair<FileRecord, FolderChain>> reload_for_new_version(
    const AppState& state, store::StoreResult<store::ContentApplyOutcome> applied, const NewVersionHold& hold,
    std::optional<std::string_view> base, int tries) {
  auto reloaded = [&]() -> Result<std::pair<FileRecord, FolderChain>> {
    if (!applied) return std::unexpected(store::store_error_to_app_error(std::move(applied.error())));
    auto found = load_file_entry(state, hold.organisation_id, hold.workspace_id, hold.file_id);
    if (!found) return found;
    const FileRecord& file = found->first;
    if ((base && *base != file.current_version_id) || file.current_version >= hold.number || tries >= kMaxStaleTries)
      return std::unexpected(version_conflict_error(file.current_version_id));
    return found;
  }();
  if (!reloaded) {
    store::ContentStore& content = *state.stores.content;
    (void)content.release_version_claim(hold.organisation_id, hold.file_id, hold.number, hold.version_id);
    discard_upload(content, *state.blobs, hold.object_key);
  }
  return reloaded;
}

std::string new_version_object_key(std::string_view organisation_id, std::string_view file_id,
                                   std::string_view version_id) {
  return "orgs/" + std::string(organisation_id) + "/files/" + std::string(file_id) + "/" + std::string(version_id);
}

FileVersionRecord build_version_record(std::string_view organisation_id, std::string_view file_id,
                                       std::int32_t number, std::string_view version_id,
                                       const UploadReceipt& receipt, const std::optional<std::string>& declared_type,
                                       FileVersionSource source, std::string_view author_id, Timestamp now) {
  return FileVersionRecord{.organisation_id = std::string(organisation_id),
                           .file_id = std::string(file_id),
                           .version = number,
                           .id = std::string(version_id),
                           .object_key = receipt.pending.object_key,
                           .size_bytes = static_cast<std::int64_t>(receipt.size),
                           .sha256 = receipt.sha256,
                           .content_type = receipt.content_type,
                           .declared_type = non_blank(declared_type),
                           .source = source,
                           .source_app = std::nullopt,
                           .restored_from = std::nullopt,
                           .author_id = std::string(author_id),
                           .author_kind = AuthorKind::User,
                           .scan_status = ScanStatus::Scanning,
                           .scan_detail = std::nullopt,
                           .scanned_at = std::nullopt,
                           .engine_version = std::nullopt,
                           .dimensions = std::nullopt,
                           .created_at = now};
}

Result<FileEntryView> files_write_version(const AppState& state, const Principal& caller,
                                          const WorkspaceAccess& access, VersionWrite write) {
  const std::string& organisation_id = access.record.organisation_id;
  const std::string& workspace_id = access.record.id;
  auto allowed = reach_permission_check(state, access, write.file_id);
  if (!allowed) return std::unexpected(std::move(allowed.error()));
  if (!*allowed) {
    return std::unexpected(
        AppError::make(403, "drop_box_forbidden", "your space can only change what it created in this space"));
  }
  auto loaded = load_file_entry(state, organisation_id, workspace_id, write.file_id);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  if (write.base && *write.base != loaded->first.current_version_id) {
    return std::unexpected(version_conflict_error(loaded->first.current_version_id));
  }

  store::ContentStore& content = *state.stores.content;
  const std::string file_id(write.file_id);
  const std::string version_id = state.ids->next().to_string();
  const std::string object_key = new_version_object_key(organisation_id, file_id, version_id);
  auto receipt = files_receive_upload(content, *state.blobs,
                                      PendingObject{object_key, organisation_id, state.clock->now()},
                                      loaded->first.name, std::move(write.body), write.declared_length);
  if (!receipt) return std::unexpected(std::move(receipt.error()));

  // The next number, claimed against other writers of the file.
  std::int32_t tried = 0;
  std::int32_t number = 0;
  for (int claims = 1;; ++claims) {
    number = std::max(loaded->first.current_version, tried) + 1;
    tried = number;
    auto claimed = content.claim_version_number(organisation_id, file_id, number, version_id);
    if (!claimed) return std::unexpected(store::store_error_to_app_error(std::move(claimed.error())));
    if (*claimed) break;
    auto reloaded = load_file_entry(state, organisation_id, workspace_id, write.file_id);
    if (!reloaded) {
      discard_upload(content, *state.blobs, object_key);
      return std::unexpected(std::move(reloaded.error()));
    }
    loaded = std::move(reloaded);
    if (write.base || claims >= kMaxVersionClaims) {
      discard_upload(content, *state.blobs, object_key);
      return std::unexpected(version_conflict_error(loaded->first.current_version_id));
    }
  }

  // The body may have taken long to arrive: the file is read again, so that a rename, a
  // move or a trash that landed meanwhile is kept rather than written over.
  auto fresh = load_file_entry(state, organisation_id, workspace_id, write.file_id);
  if (!fresh) {
    (void)content.release_version_claim(organisation_id, file_id, number, version_id);
    discard_upload(content, *state.blobs, object_key);
    return std::unexpected(std::move(fresh.error()));
  }
  loaded = std::move(fresh);

  const Timestamp now = state.clock->now();
  const auto with_new_version = [&](FileRecord file) {
    file.current_version = number;
    file.current_version_id = version_id;
    file.size_bytes = receipt->size;
    file.content_type = receipt->content_type;
    file.scan_status = ScanStatus::Scanning;
    file.revision += 1;
    file.updated_at = now;
    file.updated_by = caller.user_id();
    return file;
  };
  const FileVersionRecord version = build_version_record(organisation_id, file_id, number, version_id, *receipt,
                                                         write.declared_type, write.source, caller.user_id(), now);
  const auto stamper = event_stamper(state);
  std::vector<OutboxEvent> events;
  events.push_back(events::build_event(
      stamper, caller.user_id(), organisation_id, workspace_id,
      events::Payload::file_version_created(events::FileVersionCreated{
          .file_id = file_id,
          .version_id = version_id,
          .version = number,
          .size_bytes = static_cast<std::int64_t>(receipt->size),
          .source = std::string(enum_text(write.source))})));
  if (const auto origin = acting_via_space(access)) {
    events.push_back(events::build_event(
        stamper, caller.user_id(), organisation_id, workspace_id,
        events::Payload::workspace_connection_file_written(events::WorkspaceConnectionFileWritten{
            .target_workspace_id = workspace_id,
            .origin_workspace_id = *origin,
            .entry_id = file_id,
            .entry_kind = "file",
            .operation = "updated",
            .version = number})));
  }
  FileRecord file;
  for (int tries = 1;; ++tries) {
    file = with_new_version(loaded->first);
    const std::vector<store::ContentChange> changes{
        expect_revision(loaded->first), store::change::PutFile{file}, store::change::PutFileVersion{version},
        store::change::PutListing{file_listing_row(file)},
        store::change::PutPendingScan{PendingScan{organisation_id, workspace_id, file_id, number, version_id, now}}};
    auto applied = content.apply_content_changes(changes, events);
    if (applied && *applied == store::ContentApplyOutcome::Applied) break;
    loaded = reload_for_new_version(state, std::move(applied),
                                    NewVersionHold{organisation_id, workspace_id, file_id, number, version_id,
                                                   object_key},
                                    write.base, tries);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
  }
  forget_pending_object(content, object_key);
  return rux_file_view(file, loaded->second, access.record.name, access);
}

}  // namespace rux

namespace rux {

std::optional<std::string> parse_content_if_match(std::string_view value) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!value.empty() && blank(value.front())) value.remove_prefix(1);
  while (!value.empty() && blank(value.back())) value.remove_suffix(1);
  if (value.starts_with("W/")) value.remove_prefix(2);
  while (!value.empty() && value.front() == '"') value.remove_prefix(1);
  while (!value.empty() && value.back() == '"') value.remove_suffix(1);
  // "*" would let a save replace whatever version is current, unseen.
  if (value.empty() || value == "*") return std::nullopt;
  return std::string(value);
}

Result<ContentWriteTarget> open_content_write(const AppState& state, const Principal& caller,
                                              std::string_view organisation_id, std::string_view workspace_id,
                                              std::string_view file_id, std::optional<std::string_view> if_match) {
  auto access = resolve_reachable_space(state, caller, organisation_id, workspace_id, WorkspaceAction::EditContent,
                                        /*drop_box_operation=*/true);
  if (!access) return std::unexpected(std::move(access.error()));
  auto allowed = reach_permission_check(state, *access, file_id);
  if (!allowed) return std::unexpected(std::move(allowed.error()));
  if (!*allowed) {
    return std::unexpected(
        AppError::make(403, "drop_box_forbidden", "your space can only change what it created in this space"));
  }
  std::optional<std::string> base = if_match ? parse_content_if_match(*if_match) : std::nullopt;
  if (!base) {
    return std::unexpected(AppError::make(428, "precondition_required",
                                          "send If-Match with the version id this content is based on"));
  }
  auto loaded = load_file_entry(state, organisation_id, workspace_id, file_id);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  if (*base != loaded->first.current_version_id) {
    return std::unexpected(version_conflict_error(loaded->first.current_version_id));
  }
  return ContentWriteTarget{.access = std::move(*access),
                            .file = std::move(loaded->first),
                            .parent_chain = std::move(loaded->second),
                            .base = std::move(*base)};
}

Result<FileEntryView> files_write_content(const AppState& state, const Principal& caller,
                                          std::string_view organisation_id, std::string_view workspace_id,
                                          std::string_view file_id, std::optional<std::string_view> if_match,
                                          std::optional<std::string> declared_type,
                                          std::optional<std::uint64_t> declared_length, blob::BlobBodyPtr body) {
  auto target = open_content_write(state, caller, organisation_id, workspace_id, file_id, if_match);
  if (!target) return std::unexpected(std::move(target.error()));
  auto admitted = admit_upload_unmetered(state.files_settings, state.uploads, declared_length, caller.user_id());
  if (!admitted) return std::unexpected(std::move(admitted.error()));
  return files_write_version(state, caller, target->access,
                             VersionWrite{.file_id = file_id,
                                          .base = std::optional<std::string_view>(target->base),
                                          .declared_type = std::move(declared_type),
                                          .declared_length = admitted->declared_length,
                                          .body = std::move(body),
                                          .source = FileVersionSource::Upload});
}

}  // namespace rux
