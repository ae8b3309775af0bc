#include "core/domain/files/versions.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <vector>

#include "base/page_cursor.hpp"
#include "core/app_state.hpp"
#include "core/blob/blob_store.hpp"
#include "core/domain/files/download.hpp"
#include "core/domain/files/entry_loading.hpp"
#include "core/domain/files/entry_names.hpp"
#include "core/domain/files/upload.hpp"
#include "core/domain/files/upload_file.hpp"
#include "core/domain/files/write_version.hpp"
#include "core/domain/reach/reachable_space.hpp"
#include "core/domain/spaces/space_access.hpp"
#include "core/domain/spaces/space_list.hpp"
#include "core/events/build_event.hpp"
#include "core/events/state_stamper.hpp"
#include "core/identity/principal.hpp"
#include "core/store/content_store.hpp"
#include "core/store/user_store.hpp"
#include "proto/event_messages.hpp"

namespace rux {
namespace {

// "+12", "-3", "7": a signed 32-bit number and nothing else.
std::optional<std::int32_t> cursor_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  std::int32_t number = 0;
  const char* end = text.data() + text.size();
  auto [at, error] = std::from_chars(text.data(), end, number);
  if (error != std::errc{} || at != end) return std::nullopt;
  if (text.front() == '-' && text.size() == 1) return std::nullopt;
  return number;
}

AppError invalid_cursor() { return AppError::make(422, "validation_failed", "invalid cursor"); }

bool is_admin(const WorkspaceAccess& access) { return access.workspace_role == WorkspaceRole::Admin; }

}  // namespace

Result<store::PageRequest> checked_page_limit(std::optional<std::uint32_t> limit) {
  const std::optional<std::int32_t> asked =
      limit ? std::optional<std::int32_t>(static_cast<std::int32_t>(
                  std::min<std::uint32_t>(*limit, std::numeric_limits<std::int32_t>::max())))
            : std::nullopt;
  return parse_page_request(asked, std::nullopt);
}

Result<FileVersion> file_version_view(const AppState& state, const FileVersionRecord& record,
                                      VersionViewContext& context) {
  if (record.author_kind == AuthorKind::User && !context.author_names.contains(record.author_id)) {
    auto user = state.stores.users->get_user(record.organisation_id, record.author_id);
    if (!user) return std::unexpected(store::store_error_to_app_error(std::move(user.error())));
    context.author_names.emplace(record.author_id, *user ? (*user)->display_name : std::string());
  }
  const auto name = context.author_names.find(record.author_id);
  const bool sees_detail = context.caller_is_admin || context.caller_id == record.author_id;
  return FileVersion{.id = record.id,
                     .version = record.version,
                     .size_bytes = record.size_bytes > 0 ? static_cast<std::uint64_t>(record.size_bytes) : 0,
                     .sha256 = record.sha256,
                     .content_type = record.content_type,
                     .source = record.source,
                     .source_app = record.source_app,
                     .restored_from = record.restored_from,
                     .author = FileVersionAuthor{.id = record.author_id,
                                                 .kind = record.author_kind,
                                                 .display_name = name == context.author_names.end()
                                                                     ? std::string()
                                                                     : name->second},
                     .scan_status = record.scan_status,
                     .scan_detail = sees_detail ? record.scan_detail : std::nullopt,
                     .dimensions = record.dimensions,
                     .created_at = record.created_at};
}

Result<FileVersionList> files_list_versions(const AppState& state, const Principal& caller,
                                            std::string_view organisation_id, std::string_view workspace_id,
                                            std::string_view file_id, std::optional<std::uint32_t> limit,
                                            const std::optional<std::string>& cursor) {
  // Drive files keep their history at the provider; no drive is reachable here yet.
  if (file_id.starts_with("ext.")) return std::unexpected(AppError::not_found("file"));
  auto access = resolve_reachable_space(state, caller, organisation_id, workspace_id, WorkspaceAction::ReadContent,
                                        /*drop_box_operation=*/false);
  if (!access) return std::unexpected(std::move(access.error()));
  if (auto reach = load_entry_in_reach(state, *access, file_id, "file"); !reach)
    return std::unexpected(std::move(reach.error()));
  auto loaded = load_file_entry(state, organisation_id, workspace_id, file_id);
  if (!loaded) return std::unexpected(std::move(loaded.error()));

  auto page = checked_page_limit(limit);
  if (!page) return std::unexpected(std::move(page.error()));
  std::optional<std::int32_t> before;
  if (cursor && !cursor->empty()) {
    auto text = decode_cursor(*cursor);
    if (!text) return std::unexpected(std::move(text.error()));
    before = cursor_number(*text);
    if (!before) return std::unexpected(invalid_cursor());
  }

  auto records = state.stores.content->list_file_versions(organisation_id, file_id, before, page->limit + 1);
  if (!records) return std::unexpected(store::store_error_to_app_error(std::move(records.error())));
  FileVersionList list;
  if (records->size() > page->limit) {
    records->resize(page->limit);
    list.next_cursor = encode_cursor(std::to_string(records->back().version));
  }
  VersionViewContext context{.caller_id = caller.user_id(), .caller_is_admin = is_admin(*access), .author_names = {}};
  for (const FileVersionRecord& record : *records) {
    auto view = file_version_view(state, record, context);
    if (!view) return std::unexpected(std::move(view.error()));
    list.items.push_back(std::move(*view));
  }
  return list;
}

Result<FileEntryView> files_restore_version(const AppState& state, const Principal& caller,
                                            std::string_view organisation_id, std::string_view workspace_id,
                                            std::string_view file_id, std::int32_t version,
                                            std::optional<std::string_view> if_match) {
  if (file_id.starts_with("ext.")) return std::unexpected(AppError::not_found("file"));
  auto target = open_content_write(state, caller, organisation_id, workspace_id, file_id, if_match);
  if (!target) return std::unexpected(std::move(target.error()));
  const WorkspaceAccess& access = target->access;

  store::ContentStore& content = *state.stores.content;
  auto old = content.get_file_version(organisation_id, file_id, version);
  if (!old) return std::unexpected(store::store_error_to_app_error(std::move(old.error())));
  if (!*old) return std::unexpected(AppError::not_found("version"));
  const FileVersionRecord& from = **old;
  if (from.scan_status != ScanStatus::Clean) {
    return std::unexpected(
        AppError::make(409, "version_not_clean", "only versions without known malware can be restored"));
  }

  const std::string file_key(file_id);
  const std::string version_id = state.ids->next().to_string();
  const std::int32_t number = target->file.current_version + 1;
  auto claimed = content.claim_version_number(organisation_id, file_key, number, version_id);
  if (!claimed) return std::unexpected(store::store_error_to_app_error(std::move(claimed.error())));
  if (!*claimed) {
    auto reloaded = load_file_entry(state, organisation_id, workspace_id, file_id);
    if (!reloaded) return std::unexpected(std::move(reloaded.error()));
    return std::unexpected(version_conflict_error(reloaded->first.current_version_id));
  }
  const std::string object_key = new_version_object_key(organisation_id, file_key, version_id);
  if (auto pending = content.put_pending_object(PendingObject{object_key, std::string(organisation_id),
                                                              state.clock->now()});
      !pending) {
    (void)content.release_version_claim(organisation_id, file_key, number, version_id);
    return std::unexpected(store::store_error_to_app_error(std::move(pending.error())));
  }
  if (auto copied = state.blobs->copy(from.object_key, object_key); !copied) {
    // The pending record stays for the sweep, which removes whatever the copy left.
    (void)content.release_version_claim(organisation_id, file_key, number, version_id);
    return std::unexpected(storage_unavailable_error());
  }

  const Timestamp now = state.clock->now();
  const std::int64_t size = std::max<std::int64_t>(from.size_bytes, 0);
  FileVersionRecord restored = from;
  restored.id = version_id;
  restored.version = number;
  restored.object_key = object_key;
  restored.size_bytes = size;
  restored.declared_type = std::nullopt;
  restored.source_app = std::nullopt;
  restored.scan_detail = std::nullopt;
  restored.source = FileVersionSource::Restore;
  restored.restored_from = from.version;
  restored.author_id = caller.user_id();
  restored.author_kind = AuthorKind::User;
  restored.scan_status = ScanStatus::Clean;
  restored.created_at = now;

  const auto with_restored = [&](FileRecord file) {
    file.current_version = number;
    file.current_version_id = version_id;
    file.size_bytes = static_cast<std::uint64_t>(size);
    file.content_type = from.content_type;
    file.scan_status = ScanStatus::Clean;
    file.revision += 1;
    file.updated_at = now;
    file.updated_by = caller.user_id();
    // The row is built from the record as the store leaves it: served at the new version.
    file.served_version = number;
    file.served_version_id = version_id;
    return file;
  };

  const auto stamper = event_stamper(state);
  std::vector<OutboxEvent> events;
  events.push_back(events::build_event(
      stamper, caller.user_id(), organisation_id, workspace_id,
      events::Payload::file_version_created(events::FileVersionCreated{.file_id = file_key,
                                                                       .version_id = version_id,
                                                                       .version = number,
                                                                       .size_bytes = size,
                                                                       .source = "restore"})));
  if (const auto origin = acting_via_space(access)) {
    events.push_back(events::build_event(
        stamper, caller.user_id(), organisation_id, workspace_id,
        events::Payload::workspace_connection_file_written(events::WorkspaceConnectionFileWritten{
            .target_workspace_id = std::string(workspace_id),
            .origin_workspace_id = *origin,
            .entry_id = file_key,
            .entry_kind = "file",
            .operation = "updated",
            .version = number})));
  }
  FileRecord read = target->file;
  FolderChain parent_chain = target->parent_chain;
  FileRecord served;
  for (int tries = 1;; ++tries) {
    served = with_restored(read);
    const std::vector<store::ContentChange> changes{
        expect_revision(read), store::change::PutFile{served}, store::change::PutFileVersion{restored},
        store::change::MarkServed{std::string(organisation_id), std::string(workspace_id), file_key, version_id,
                                  number},
        store::change::PutListing{file_listing_row(served)}};
    auto applied = content.apply_content_changes(changes, events);
    if (applied && *applied == store::ContentApplyOutcome::Applied) break;
    auto reloaded = reload_for_new_version(
        state, std::move(applied),
        NewVersionHold{organisation_id, workspace_id, file_key, number, version_id, object_key},
        std::string_view(target->base), tries);
    if (!reloaded) return std::unexpected(std::move(reloaded.error()));
    read = std::move(reloaded->first);
    parent_chain = std::move(reloaded->second);
  }
  forget_pending_object(content, object_key);
  return rux_file_view(served, parent_chain, access.record.name, access);
}

}  // namespace rux
