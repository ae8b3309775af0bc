#include "core/domain/exports/data_exports.hpp"

#include <algorithm>

#include "base/ascii.hpp"
#include "base/unicode_text.hpp"
#include "base/page_cursor.hpp"
#include "base/uuid.hpp"
#include "core/app_state.hpp"
#include "core/domain/organisations/organisation_admin.hpp"
#include "core/domain/spaces/space_list.hpp"
#include "core/events/build_event.hpp"
#include "core/identity/principal.hpp"
#include "core/identity/step_up.hpp"
#include "core/jobs/job_payloads.hpp"
#include "core/jobs/job_queue.hpp"
#include "core/leases/lease.hpp"
#include "core/store/data_export_store.hpp"
#include "core/store/stores.hpp"
#include "core/store/user_store.hpp"
#include "proto/event_messages.hpp"
#include "records/enums.hpp"

namespace rux::exports {

namespace {

constexpr std::int64_t kRateWindowSeconds = 86'400;
constexpr std::size_t kRateLimit = 3;

template <class T>
Result<T> from_store(store::StoreResult<T> r) {
  if (!r) return std::unexpected(store::store_error_to_app_error(std::move(r.error())));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*r);
  }
}

AppError in_progress() {
  return AppError::make(409, "export_in_progress", "an export of this person's data is already being prepared");
}
AppError expired() { return AppError::make(410, "export_expired", "this export has expired; request a new one"); }

AppError queue_error(const jobs::JobQueueError& error) {
  if (error.store_error) return store::store_error_to_app_error(*error.store_error);
  return AppError::internal();
}

std::string new_id(const AppState& state) { return state.ids->next().to_string(); }

// The caller's own language when set, else the organisation's default, else English.
std::string requester_locale(const Principal& caller) {
  if (caller.user.locale) return normalise_locale(*caller.user.locale);
  if (caller.organisation.default_locale) return std::string(enum_text(*caller.organisation.default_locale));
  return "en";
}

// The in-progress and rate rules on one read, then the record and its event.
Result<DataExportRecord> store_new_export(const AppState& state, const Principal& caller,
                                          std::string_view organisation_id, std::string_view subject_user_id) {
  const Timestamp now = state.clock->now();
  auto all = from_store(state.stores.data_exports->list_data_exports(organisation_id));
  if (!all) return std::unexpected(std::move(all.error()));
  const Timestamp window_start = now.plus_seconds(-kRateWindowSeconds);
  std::size_t recent = 0;
  for (const DataExportRecord& r : *all) {
    if (r.subject_user_id != subject_user_id) continue;
    if (r.requested_by == caller.user_id() &&
        (r.status == DataExportStatus::Queued || r.status == DataExportStatus::Running))
      return std::unexpected(in_progress());
    if (r.created_at > window_start) ++recent;
  }
  if (recent >= kRateLimit)
    return std::unexpected(AppError::make(429, "rate_limited", "too many attempts, try again later"));

  DataExportRecord record = new_data_export_record(std::string(organisation_id), new_id(state),
                                                   std::string(subject_user_id), caller.user_id(),
                                                   requester_locale(caller), now);
  const events::EventStamper stamper{state.clock, state.ids};
  const OutboxEvent event =
      events::build_event(stamper, caller.user_id(), organisation_id, std::nullopt,
                          events::Payload::data_export_requested({record.id, record.subject_user_id}));
  auto stored = from_store(state.stores.data_exports->put_data_export(record, std::span(&event, 1)));
  if (!stored) return std::unexpected(std::move(stored.error()));
  return record;
}

}  // namespace

DataExportStatus effective_status(const DataExportRecord& record, Timestamp now) {
  if (record.status == DataExportStatus::Ready && record.expires_at && *record.expires_at <= now)
    return DataExportStatus::Expired;
  return record.status;
}

DataExportView data_export_view(const DataExportRecord& record, Timestamp now) {
  DataExportView view;
  view.id = record.id;
  view.subject_user_id = record.subject_user_id;
  view.requested_by = record.requested_by;
  view.status = effective_status(record, now);
  if (record.size_bytes) view.size_bytes = static_cast<std::uint64_t>(std::max<std::int64_t>(*record.size_bytes, 0));
  view.created_at = record.created_at;
  view.completed_at = record.completed_at;
  view.expires_at = record.expires_at;
  return view;
}

std::string normalise_locale(std::string_view locale) {
  std::string text = ascii_lowercase(trim_white_space(locale));
  text = text.substr(0, text.find_first_of("-_"));
  return enum_from_text<Locale>(text) ? text : std::string("en");
}

Result<DataExportRecord> exports_request(const AppState& state, const Principal& caller,
                                         std::string_view organisation_id, std::string_view subject_user_id) {
  if (!state.job_queue)
    return std::unexpected(AppError::make(503, "jobs_unavailable", "exports are not available right now"));

  const leases::LeaseEnv env{state.stores.leases, state.sleeper, leases::SystemKeepAliveTimer::shared(),
                             state.random};
  const leases::LeasePolicy policy{.ttl = std::chrono::seconds(30),
                                   .attempts = 40,
                                   .gap = std::chrono::milliseconds(50),
                                   .busy = in_progress()};
  const std::string lease_name = "data-export:" + std::string(organisation_id) + ":" + std::string(subject_user_id);
  auto record = leases::with_lease<DataExportRecord>(env, lease_name, policy, [&](std::stop_token) {
    return store_new_export(state, caller, organisation_id, subject_user_id);
  });
  if (!record) return record;

  jobs::NewJob job;
  job.job_type = std::string(kExportJobType);
  job.payload = jobs::payload_value(jobs::ExportPayload{record->organisation_id, record->id});
  job.idempotency_key = record->id;
  job.organisation_id = record->organisation_id;
  job.created_by = caller.user_id();
  job.resource_id = record->id;
  job.max_attempts = 3;
  job.timeout = std::chrono::seconds(1800);
  job.id = new_id(state);
  auto enqueued = state.job_queue->enqueue(std::move(job));
  if (!enqueued) return std::unexpected(queue_error(enqueued.error()));

  record->job_id = enqueued->job_id;
  auto stored = from_store(state.stores.data_exports->put_data_export(*record, {}));
  if (!stored) return std::unexpected(std::move(stored.error()));
  return record;
}

Result<DataExportRecord> exports_request_for_user(const AppState& state, const Principal& caller,
                                                  std::string_view organisation_id, std::string_view user_id) {
  if (auto admin = require_organisation_admin(caller, organisation_id); !admin)
    return std::unexpected(std::move(admin.error()));
  if (organisation_id != caller.organisation_id())
    return std::unexpected(
        AppError::make(403, "forbidden", "exports are requested by the organisation's own admins"));
  if (user_id != caller.user_id()) {
    if (auto fresh = require_step_up(state, caller); !fresh) return std::unexpected(std::move(fresh.error()));
  }
  auto person = from_store(state.stores.users->get_user(organisation_id, user_id));
  if (!person) return std::unexpected(std::move(person.error()));
  if (!*person) return std::unexpected(AppError::not_found("user"));
  return exports_request(state, caller, organisation_id, user_id);
}

Result<DataExportRecord> exports_get(const AppState& state, const Principal& caller, std::string_view export_id) {
  auto record = from_store(state.stores.data_exports->get_data_export(caller.organisation_id(), export_id));
  if (!record) return std::unexpected(std::move(record.error()));
  if (!*record || (*record)->requested_by != caller.user_id())
    return std::unexpected(AppError::not_found("data export"));
  return std::move(**record);
}

Result<DataExportList> exports_list(const AppState& state, const Principal& caller, std::optional<std::int32_t> limit,
                                    std::optional<std::string_view> cursor) {
  auto page = parse_page_request(limit, cursor);
  if (!page) return std::unexpected(std::move(page.error()));
  auto listed = from_store(
      state.stores.data_exports->list_user_data_exports(caller.organisation_id(), caller.user_id(), *page));
  if (!listed) return std::unexpected(std::move(listed.error()));
  const Timestamp now = state.clock->now();
  DataExportList out;
  for (const DataExportRecord& r : listed->items) out.items.push_back(data_export_view(r, now));
  if (listed->next_cursor) out.next_cursor = encode_cursor(*listed->next_cursor);
  return out;
}

Result<ExportDownload> exports_download(const AppState& state, const Principal& caller, std::string_view export_id) {
  auto record = exports_get(state, caller, export_id);
  if (!record) return std::unexpected(std::move(record.error()));
  const Timestamp now = state.clock->now();
  switch (effective_status(*record, now)) {
    case DataExportStatus::Ready: break;
    case DataExportStatus::Expired: return std::unexpected(expired());
    default: return std::unexpected(AppError::make(409, "export_not_ready", "this export is not ready yet"));
  }
  if (!record->object_key || !state.blobs) return std::unexpected(AppError::internal());
  auto object = state.blobs->get(*record->object_key, std::nullopt);
  if (!object) {
    if (object.error().kind() == blob::BlobError::Kind::NotFound) return std::unexpected(expired());
    return std::unexpected(AppError::make(503, "storage_unavailable",
                                          "file storage is temporarily unavailable: " + object.error().text()));
  }

  DataExportRecord downloaded = *record;
  downloaded.downloaded_at = now;
  const events::EventStamper stamper{state.clock, state.ids};
  const OutboxEvent event = events::build_event(stamper, caller.user_id(), record->organisation_id, std::nullopt,
                                                events::Payload::data_export_downloaded({record->id}));
  auto stored = from_store(state.stores.data_exports->put_data_export(downloaded, std::span(&event, 1)));
  if (!stored) return std::unexpected(std::move(stored.error()));
  return ExportDownload{std::move(object->body), object->size, "rux-data-export-" + record->id + ".zip"};
}

}  // namespace rux::exports
