// An organisation's audit entries (AuditRecord: one domain event kept for a time, with
// the facts the log is searched by pulled out of it) and a person's data exports
// (DataExportRecord).
//
// Both write every key, `null` for no value. The audit entry keeps the event's
// envelope as a list of bytes (`[1,2,3]`) and its retention as a duration object
// (`{"secs":..,"nanos":..}`); the array form may leave the retention off. A data
// export's array form needs all 13 elements.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/record_codec.hpp"
#include "base/time.hpp"
#include "records/enums.hpp"

namespace rux {

// A length of time as stored: whole seconds and nanoseconds. Read from an object with
// exactly `secs` and `nanos` (any other key fails) or a two-element array; nanoseconds
// of a second or more carry into the seconds ("overflow deserializing Duration" when
// the seconds overflow).
struct StoredDuration {
  std::uint64_t secs = 0;
  std::uint32_t nanos = 0;
  [[nodiscard]] bool is_zero() const { return secs == 0 && nanos == 0; }
  friend bool operator==(const StoredDuration&, const StoredDuration&) = default;
};
constexpr auto describe(codec::Tag<StoredDuration>) {
  return codec::record("Duration", codec::field("secs", &StoredDuration::secs),
                       codec::field("nanos", &StoredDuration::nanos))
      .deny_unknown_keys();
}
namespace codec {
template <>
struct Codec<StoredDuration> {
  static bool read(Reader& r, StoredDuration& out);
  static void write(std::string& out, const StoredDuration& v);
  static void write_sorted(std::string& out, const StoredDuration& v);
};
}  // namespace codec

struct AuditRecord {
  std::string organisation_id;
  Timestamp occurred_at;
  std::string event_id;
  std::string subject;     // "rux.events.v1.<type>"
  std::string actor_type;  // audit_actor_type_text of the envelope's actor kind
  std::optional<std::string> actor_user_id;
  std::optional<std::string> workspace_id;
  std::optional<std::string> conversation_id;
  std::string target_type;  // `user` means target_id is a person's user id
  std::string target_id;
  std::vector<std::uint8_t> envelope;  // the event's encoded envelope
  StoredDuration retention;            // zero: kept without end
  friend bool operator==(const AuditRecord&, const AuditRecord&) = default;
};
constexpr auto describe(codec::Tag<AuditRecord>) {
  using R = AuditRecord;
  using codec::field;
  return codec::record("AuditRecord", field("organisation_id", &R::organisation_id),
                       field("occurred_at", &R::occurred_at), field("event_id", &R::event_id),
                       field("subject", &R::subject), field("actor_type", &R::actor_type),
                       field("actor_user_id", &R::actor_user_id), field("workspace_id", &R::workspace_id),
                       field("conversation_id", &R::conversation_id), field("target_type", &R::target_type),
                       field("target_id", &R::target_id), field("envelope", &R::envelope),
                       field("retention", &R::retention).defaulted());
}

// The text of an envelope's actor kind, by its number: 0 `unspecified`, 1 `user`,
// 2 `agent`, 3 `api_key`, 4 `system`, 5 `platform_admin`, 6 `service_identity`, 7 `app`;
// any other number `unspecified`.
[[nodiscard]] std::string_view audit_actor_type_text(std::int32_t actor_kind);

// An entry concerns a principal it names as actor, or as target of type `user`.
[[nodiscard]] bool audit_concerns(const AuditRecord& entry, std::string_view id);

// The in-memory store's list for one principal: the organisation's entries that
// concern it, newest first (then by event id), at most `limit`, without envelopes.
[[nodiscard]] std::vector<AuditRecord> audit_entries_for(const std::vector<AuditRecord>& entries,
                                                         std::string_view organisation_id, std::string_view id,
                                                         std::size_t limit);

// Where a data export stands; `queued` and `running` are in progress.
enum class DataExportStatus { Queued, Running, Ready, Failed, Expired };
RUX_ENUM_SPELLINGS(DataExportStatus, "queued", "running", "ready", "failed", "expired")

struct DataExportRecord {
  std::string organisation_id;
  std::string id;
  std::string subject_user_id;  // whose data
  std::string requested_by;     // the archive goes to them
  std::optional<std::string> job_id;
  DataExportStatus status = DataExportStatus::Queued;
  std::optional<std::string> object_key;
  std::optional<std::int64_t> size_bytes;
  std::string locale;  // en, de, fr, es, it, el or hu
  Timestamp created_at;
  std::optional<Timestamp> completed_at;
  std::optional<Timestamp> expires_at;     // downloadable until then
  std::optional<Timestamp> downloaded_at;  // the latest download
  friend bool operator==(const DataExportRecord&, const DataExportRecord&) = default;
};
constexpr auto describe(codec::Tag<DataExportRecord>) {
  using R = DataExportRecord;
  using codec::field;
  return codec::record("DataExportRecord", field("organisation_id", &R::organisation_id), field("id", &R::id),
                       field("subject_user_id", &R::subject_user_id), field("requested_by", &R::requested_by),
                       field("job_id", &R::job_id), field("status", &R::status), field("object_key", &R::object_key),
                       field("size_bytes", &R::size_bytes), field("locale", &R::locale),
                       field("created_at", &R::created_at), field("completed_at", &R::completed_at),
                       field("expires_at", &R::expires_at), field("downloaded_at", &R::downloaded_at));
}

// The language recorded with an export: the requester's when it is one of the seven,
// else `en`.
[[nodiscard]] std::string export_locale(std::string_view requester_locale);

// An export just requested: queued, with no job, archive or times but its creation.
[[nodiscard]] DataExportRecord new_data_export_record(std::string organisation_id, std::string id,
                                                      std::string subject_user_id, std::string requested_by,
                                                      std::string_view requester_locale, Timestamp now);

}  // namespace rux
