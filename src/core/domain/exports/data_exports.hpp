// Personal-data exports: a person asks for a copy of their own data, or an owner or
// admin asks for one of another person's data; either way only the requester sees the
// export and may download its archive. A request stores the export `queued` and puts one
// `gdpr.export` job on the queue (export_job.hpp builds the archive).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"
#include "base/record_codec.hpp"
#include "base/time.hpp"
#include "core/blob/blob_store.hpp"
#include "records/audit_export_records.hpp"

namespace rux {

struct AppState;
struct Principal;

namespace exports {

inline constexpr std::string_view kExportJobType = "gdpr.export";
inline constexpr std::int64_t kExportExpirySeconds = 604'800;  // 7 days

// The JSON view of one export at an instant: the effective status, never the
// organisation, locale, job, object key or download time.
struct DataExportView {
  std::string id;
  std::string subject_user_id;
  std::string requested_by;
  DataExportStatus status = DataExportStatus::Queued;
  std::optional<std::uint64_t> size_bytes;  // left out when none; a negative one shows as 0
  Timestamp created_at;
  std::optional<Timestamp> completed_at;
  std::optional<Timestamp> expires_at;
};
constexpr auto describe(codec::Tag<DataExportView>) {
  using V = DataExportView;
  using codec::field;
  return codec::record("DataExport", field("id", &V::id), field("subject_user_id", &V::subject_user_id),
                       field("requested_by", &V::requested_by), field("status", &V::status),
                       field("size_bytes", &V::size_bytes).omit_if_none(), field("created_at", &V::created_at),
                       field("completed_at", &V::completed_at).omit_if_none(),
                       field("expires_at", &V::expires_at).omit_if_none());
}

struct DataExportList {
  std::vector<DataExportView> items;
  std::optional<std::string> next_cursor;
};
constexpr auto describe(codec::Tag<DataExportList>) {
  return codec::record("DataExportList", codec::field("items", &DataExportList::items),
                       codec::field("next_cursor", &DataExportList::next_cursor).omit_if_none());
}

// The stored status, except that a ready export whose expiry is at or before `now`
// reads as expired.
[[nodiscard]] DataExportStatus effective_status(const DataExportRecord& record, Timestamp now);
[[nodiscard]] DataExportView data_export_view(const DataExportRecord& record, Timestamp now);

// Trimmed, lower-cased, cut at the first "-" or "_"; one of the seven languages, else "en".
[[nodiscard]] std::string normalise_locale(std::string_view locale);

// Stores a queued export of `subject_user_id`'s data asked for by the caller and
// enqueues its job. 409 `export_in_progress` while the caller's earlier export of that
// person is queued or running; 429 `rate_limited` once three exports of the person
// were asked for within 24 hours, by anyone. The rules and the write run under the
// lease "data-export:<organisation>:<subject>", so two requests at once cannot both
// pass them.
[[nodiscard]] Result<DataExportRecord> exports_request(const AppState& state, const Principal& caller,
                                                       std::string_view organisation_id,
                                                       std::string_view subject_user_id);

// requestUserDataExport: owners and admins of the path's organisation (their own), with
// a fresh step-up for anyone but themselves; 404 "user not found" for nobody.
[[nodiscard]] Result<DataExportRecord> exports_request_for_user(const AppState& state, const Principal& caller,
                                                                std::string_view organisation_id,
                                                                std::string_view user_id);

// The caller's own export of their organisation; 404 "data export not found" otherwise.
[[nodiscard]] Result<DataExportRecord> exports_get(const AppState& state, const Principal& caller,
                                                   std::string_view export_id);

// One page of the caller's exports, newest first.
[[nodiscard]] Result<DataExportList> exports_list(const AppState& state, const Principal& caller,
                                                  std::optional<std::int32_t> limit,
                                                  std::optional<std::string_view> cursor);

// A download ready to stream: the archive's body and length, and its file name.
struct ExportDownload {
  blob::BlobBodyPtr body;
  std::uint64_t size = 0;
  std::string file_name;  // rux-data-export-<id>.zip
};
// Opens the archive (410 when expired or gone, 409 when not ready) and records the
// download; the archive is only opened, never read into memory here.
[[nodiscard]] Result<ExportDownload> exports_download(const AppState& state, const Principal& caller,
                                                      std::string_view export_id);

}  // namespace exports
}  // namespace rux
