#include "core/domain/files/scan.hpp"

#include <vector>

#include "base/uuid.hpp"
#include "core/app_state.hpp"
#include "core/domain/files/download.hpp"
#include "core/domain/files/image_size.hpp"
#include "core/domain/files/upload_file.hpp"
#include "core/domain/spaces/space_access.hpp"
#include "core/events/build_event.hpp"
#include "core/events/state_stamper.hpp"
#include "core/store/content_store.hpp"
#include "core/store/organisation_store.hpp"
#include "core/store/user_store.hpp"
#include "core/vault/sealer.hpp"
#include "proto/event_messages.hpp"

namespace rux {
namespace {

// How often the verdict's change set is made again after other writers changed the file.
constexpr int kMaxVerdictTries = 5;

// The "file-quarantined" e-mail to the person who stored the version, as an event the
// verdict's write commits; none when that person or the space is gone, or the
// installation cannot seal e-mails.
Result<std::optional<OutboxEvent>> quarantine_email(const AppState& state, const events::EventStamper& stamper,
                                                    const FileRecord& file, const FileVersionRecord& version,
                                                    const ScanVerdict& verdict) {
  using Nothing = std::optional<OutboxEvent>;
  if (version.author_kind != AuthorKind::User || version.author_id.empty() || !state.sealer) return Nothing();
  auto person = state.stores.users->get_user(file.organisation_id, version.author_id);
  if (!person) return std::unexpected(store::store_error_to_app_error(std::move(person.error())));
  if (!*person) return Nothing();
  auto space = workspace_deletion_state(state, file.organisation_id, file.workspace_id);
  if (!space) return std::unexpected(std::move(space.error()));
  if (!*space) return Nothing();
  auto organisation = state.stores.organisations->get_organisation(file.organisation_id);
  if (!organisation) return std::unexpected(store::store_error_to_app_error(std::move(organisation.error())));

  vault::EmailJobPayload mail;
  mail.template_key = "file-quarantined";
  if ((*person)->locale) {
    mail.locale = *(*person)->locale;
  } else if (*organisation && (*organisation)->default_locale) {
    mail.locale = std::string(enum_text(*(*organisation)->default_locale));
  }
  mail.to = (*person)->email;
  mail.recipient_name = (*person)->display_name;
  mail.organisation_id = file.organisation_id;
  mail.vars["file_name"] = file.name;
  mail.vars["workspace_name"] = (*space)->name;
  mail.vars["signature"] = verdict.detail;
  mail.vars["workspace_url"] =
      state.config->public_base_url + "/organisations/" + file.organisation_id + "/spaces/" + file.workspace_id;
  mail.dates["uploaded_at"] = version.created_at;
  const std::string email_id = new_uuid_v4(*state.random).to_string();
  const vault::EmailEventContext where{&stamper, std::nullopt, file.organisation_id, file.workspace_id};
  auto sealed = vault::seal_email_payload(*state.sealer, email_id, where, mail.template_key, mail);
  if (!sealed) return std::unexpected(std::move(sealed.error()));
  return Nothing(std::move(*sealed));
}

// The change set that records the verdict of `version` (already carrying it) on `file` as
// read: the version and the end of its pending scan, the served version when it is
// clean, and the file and its listing row where they show the verdict. What is built
// from the file holds only while the file keeps the revision it was read at.
std::vector<store::ContentChange> verdict_changes(const FileRecord& read, const FileVersionRecord& version) {
  FileRecord file = read;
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
  const std::size_t before_file_part = changes.size();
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
  if (changes.size() > before_file_part) {
    changes.push_back(store::change::ExpectRevision{read.organisation_id, read.workspace_id, read.id,
                                                    EntryKind::File, read.revision});
  }
  return changes;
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
    case ScanVerdict::Kind::Clean: {
      auto dimensions = read_image_dimensions(state, version);
      if (!dimensions) return std::unexpected(std::move(dimensions.error()));
      if (*dimensions) version.dimensions = **dimensions;
      version.scan_status = ScanStatus::Clean;
      break;
    }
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
      auto email = quarantine_email(state, stamper, file, version, verdict);
      if (!email) return std::unexpected(std::move(email.error()));
      if (*email) events.push_back(std::move(**email));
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

  for (int tries = 1;; ++tries) {
    const auto changes = verdict_changes(file, version);
    auto applied = content.apply_content_changes(changes, events);
    if (!applied) {
      // The copy under the quarantine key is left; the old object still holds the content.
      return std::unexpected(store::store_error_to_app_error(std::move(applied.error())));
    }
    if (*applied == store::ContentApplyOutcome::Applied) break;
    // A writer changed the file between the read and the write (a save, a rename): its
    // change stays, and the verdict's part of the file is made again on what it left.
    if (tries >= kMaxVerdictTries) {
      return std::unexpected(
          AppError::make(503, "unavailable", "the file kept changing while its scan verdict was recorded"));
    }
    auto again = content.get_file_version(organisation_id, file_id, number);
    if (!again) return std::unexpected(store::store_error_to_app_error(std::move(again.error())));
    auto file_again = content.get_file(organisation_id, workspace_id, file_id);
    if (!file_again) return std::unexpected(store::store_error_to_app_error(std::move(file_again.error())));
    // Gone, or its verdict recorded meanwhile: nothing is left for this one to do.
    if (!*again || (*again)->scan_status != ScanStatus::Scanning || !*file_again) return {};
    file = std::move(**file_again);
  }
  if (!superseded_key.empty()) (void)state.blobs->delete_key(superseded_key);
  return {};
}

}  // namespace rux
