#include "core/domain/files/scan.hpp"

#include <vector>

#include "core/app_state.hpp"
#include "core/domain/files/upload_file.hpp"
#include "core/events/build_event.hpp"
#include "core/events/state_stamper.hpp"
#include "core/store/content_store.hpp"
#include "proto/event_messages.hpp"

namespace rux {
namespace {

AppError storage_unavailable_error() {
  return AppError::make(503, "storage_unavailable", "file storage is temporarily unavailable, try again shortly");
}

}  // namespace

Result<void> apply_scan_verdict(const AppState& state, std::string_view organisation_id,
                                std::string_view workspace_id, std::string_view file_id, std::int32_t number,
                                const ScanVerdict& verdict) {
  store::ContentStore& content = *state.stores.content;
  auto found = content.get_file_version(organisation_id, file_id, number);
  if (!found) return std::unexpected(store::store_error_to_app_error(std::move(found.error())));
  if (!*found || (*found)->scan_status != ScanStatus::Scanning) return {};
  auto file_found = content.get_file(organisation_id, workspace_id, file_id);
  if (!file_found) return std::unexpected(store::store_error_to_app_error(std::move(file_found.error())));
  if (!*file_found) return {};
  FileVersionRecord version = std::move(**found);
  FileRecord file = std::move(**file_found);

  version.scanned_at = state.clock->now();
  version.engine_version = verdict.engine;
  const auto stamper = event_stamper(state);
  std::vector<OutboxEvent> events;
  std::string superseded_key;  // the infected object's old key, deleted after the write
  switch (verdict.kind) {
    case ScanVerdict::Kind::Clean:
      version.scan_status = ScanStatus::Clean;
      break;
    case ScanVerdict::Kind::Failed:
      version.scan_status = ScanStatus::Failed;
      version.scan_detail = verdict.detail;
      break;
    case ScanVerdict::Kind::Infected: {
      const std::string quarantine =
          "quarantine/orgs/" + std::string(organisation_id) + "/" + std::string(file_id) + "/" + version.id;
      if (quarantine != version.object_key) {
        if (!state.blobs || !state.blobs->copy(version.object_key, quarantine)) {
          return std::unexpected(storage_unavailable_error());
        }
        superseded_key = version.object_key;
      }
      version.object_key = quarantine;
      version.scan_status = ScanStatus::Infected;
      events.push_back(events::build_event(
          stamper, std::nullopt, organisation_id, workspace_id,
          events::Payload::file_version_quarantined(events::FileVersionQuarantined{
              .file_id = file.id, .version_id = version.id, .signature = verdict.detail,
              .uploaded_by = version.author_id})));
      break;
    }
  }
  if (verdict.kind != ScanVerdict::Kind::Infected) {
    events.push_back(events::build_event(
        stamper, std::nullopt, organisation_id, workspace_id,
        events::Payload::file_version_scanned(events::FileVersionScanned{
            .file_id = file.id,
            .version_id = version.id,
            .scan_status = verdict.kind == ScanVerdict::Kind::Clean ? "clean" : "failed",
            .engine_version = verdict.engine})));
  }

  const bool clean = version.scan_status == ScanStatus::Clean;
  const bool had_served = file.served_version.has_value();
  const bool served_after = had_served || clean;
  const bool in_trash = file.status != FileStatus::Active;
  std::vector<store::ContentChange> changes;
  if (clean) {
    changes.push_back(store::change::MarkServed{file.organisation_id, file.workspace_id, file.id, version.id,
                                                version.version});
  }
  changes.push_back(store::change::PutFileVersion{version});
  changes.push_back(store::change::DeletePendingScan{version.id});
  // The listing row shows the served version the store will have after MarkServed.
  FileRecord listed = file;
  if (clean && (!file.served_version || *file.served_version < version.version)) {
    listed.served_version = version.version;
    listed.served_version_id = version.id;
  }
  if (file.current_version == version.version) {
    file.scan_status = version.scan_status;
    file.revision += 1;
    listed.scan_status = file.scan_status;
    listed.revision = file.revision;
    changes.push_back(store::change::PutFile{file});
    if (!in_trash) changes.push_back(store::change::PutListing{file_listing_row(listed)});
  } else if (served_after != had_served && !in_trash) {
    changes.push_back(store::change::PutListing{file_listing_row(listed)});
  }
  if (auto applied = content.apply_content_changes(changes, events); !applied) {
    // The copy under the quarantine key is left; the old object still holds the content.
    return std::unexpected(store::store_error_to_app_error(std::move(applied.error())));
  }
  if (!superseded_key.empty()) (void)state.blobs->delete_key(superseded_key);
  return {};
}

}  // namespace rux
