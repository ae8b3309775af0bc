#include "core/domain/exports/export_job.hpp"

#include <algorithm>

#include "base/uuid.hpp"
#include "core/app_state.hpp"
#include "core/blob/blob_store.hpp"
#include "core/domain/exports/data_exports.hpp"
#include "core/domain/exports/export_archive.hpp"
#include "core/events/build_event.hpp"
#include "core/store/data_export_store.hpp"
#include "core/store/organisation_store.hpp"
#include "core/store/stores.hpp"
#include "core/store/user_store.hpp"
#include "core/vault/sealer.hpp"
#include "proto/event_messages.hpp"

namespace rux::exports {

namespace {

std::string failure_text(const store::StoreError& error) {
  const AppError mapped = store::store_error_to_app_error(error);
  return mapped.code + ": " + mapped.message;
}

// Stores the record with a new status; a failed export also gets its completion time.
store::StoreResult<void> save_export_status(const AppState& state, DataExportRecord record, DataExportStatus status) {
  record.status = status;
  if (status == DataExportStatus::Failed) record.completed_at = state.clock->now();
  return state.stores.data_exports->put_data_export(record, {});
}

}  // namespace

std::string export_object_key(std::string_view organisation_id, std::string_view export_id) {
  return "exports/orgs/" + std::string(organisation_id) + "/" + std::string(export_id) + ".zip";
}

jobs::RunOutcome run_export_attempt(const std::shared_ptr<AppState>& state, jobs::JobContext& context,
                                    const jobs::ExportPayload& payload, const std::optional<std::string>& contact) {
  auto loaded = state->stores.data_exports->get_data_export(payload.organisation_id, payload.export_id);
  if (!loaded) {
    const AppError mapped = store::store_error_to_app_error(std::move(loaded.error()));
    return jobs::RunOutcome::failed(JobFailure{mapped.code, mapped.message});
  }
  if (!*loaded) return jobs::RunOutcome::failed(JobFailure{"not_found", "data export not found"});
  const DataExportRecord record = std::move(**loaded);
  if (record.status == DataExportStatus::Ready) return jobs::RunOutcome::succeeded();

  if (auto running = save_export_status(*state, record, DataExportStatus::Running); !running)
    return jobs::RunOutcome::error(failure_text(running.error()));
  (void)context.report_progress(boost::json::object{{"stage", "collecting"}});

  if (!state->blobs) return jobs::RunOutcome::error("file storage is not available");
  const std::string key = export_object_key(payload.organisation_id, payload.export_id);
  auto outcome = std::make_shared<BuildOutcome>();
  auto stored = state->blobs->put(key, export_archive_body(state, record, contact, outcome), std::nullopt);
  if (outcome->error || !stored) {
    std::string text = outcome->error ? *outcome->error : stored.error().text();
    (void)state->blobs->delete_key(key);
    const std::int32_t attempts = std::max(context.snapshot->attempts, 1);
    if (attempts >= context.snapshot->max_attempts) {
      DataExportRecord running = record;
      running.status = DataExportStatus::Running;
      (void)save_export_status(*state, running, DataExportStatus::Failed);
    }
    return jobs::RunOutcome::error(std::move(text));
  }

  const Timestamp now = state->clock->now();
  DataExportRecord ready = record;
  ready.status = DataExportStatus::Ready;
  ready.object_key = key;
  ready.size_bytes = static_cast<std::int64_t>(*stored);
  ready.completed_at = now;
  ready.expires_at = now.plus_seconds(kExportExpirySeconds);

  const events::EventStamper stamper{state->clock, state->ids};
  std::vector<OutboxEvent> effects;
  effects.push_back(events::build_event(stamper, std::nullopt, record.organisation_id, std::nullopt,
                                        events::Payload::data_export_completed({record.id, *ready.size_bytes})));

  auto organisation = state->stores.organisations->get_organisation(record.organisation_id);
  if (!organisation) return jobs::RunOutcome::error(failure_text(organisation.error()));
  auto requester = state->stores.users->get_user(record.organisation_id, record.requested_by);
  if (!requester) return jobs::RunOutcome::error(failure_text(requester.error()));
  if (*organisation && *requester && state->sealer) {
    vault::EmailJobPayload mail;
    mail.template_key = "data-export-ready";
    mail.locale = record.locale;
    mail.to = (*requester)->email;
    mail.recipient_name = (*requester)->display_name;
    mail.organisation_id = record.organisation_id;
    mail.vars["download_url"] = state->config->public_base_url + "/exports/" + record.id;
    mail.dates["expires_at"] = *ready.expires_at;
    const std::string email_id = new_uuid_v4(*state->random).to_string();
    const vault::EmailEventContext where{&stamper, std::nullopt, record.organisation_id, std::nullopt};
    auto sealed = vault::seal_email_payload(*state->sealer, email_id, where, mail.template_key, mail);
    if (!sealed) return jobs::RunOutcome::error(sealed.error().code + ": " + sealed.error().message);
    effects.push_back(std::move(*sealed));
  }

  if (auto written = state->stores.data_exports->put_data_export(ready, effects); !written)
    return jobs::RunOutcome::error(failure_text(written.error()));
  return jobs::RunOutcome::succeeded(boost::json::object{{"size_bytes", *stored}});
}

jobs::PayloadJobHandler<jobs::ExportPayload>::Body export_job_body(std::optional<std::string> contact) {
  return [contact = std::move(contact)](jobs::JobContext& context, const jobs::ExportPayload& payload) {
    if (!context.app_context) return jobs::RunOutcome::error("the export job runs without the application state");
    return run_export_attempt(context.app_context, context, payload, contact);
  };
}

}  // namespace rux::exports
