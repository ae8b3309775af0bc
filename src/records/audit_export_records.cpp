#include "records/audit_export_records.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "base/record_codec_impl.hpp"

namespace rux::codec {

bool Codec<StoredDuration>::read(Reader& r, StoredDuration& out) {
  if (!RecordCodec<StoredDuration>::read(r, out)) return false;
  constexpr std::uint32_t kBillion = 1'000'000'000;
  if (out.nanos >= kBillion) {
    const std::uint64_t carry = out.nanos / kBillion;
    if (out.secs > std::numeric_limits<std::uint64_t>::max() - carry)
      return r.pull.fail_shape("overflow deserializing Duration");
    out.secs += carry;
    out.nanos %= kBillion;
  }
  return true;
}

void Codec<StoredDuration>::write(std::string& out, const StoredDuration& v) {
  RecordCodec<StoredDuration>::write(out, v);
}

void Codec<StoredDuration>::write_sorted(std::string& out, const StoredDuration& v) {
  RecordCodec<StoredDuration>::write_sorted(out, v);
}

}  // namespace rux::codec

RUX_RECORD_CODEC(rux::StoredDuration)
RUX_RECORD_CODEC(rux::AuditRecord)
RUX_RECORD_CODEC(rux::DataExportRecord)

namespace rux {

std::string_view audit_actor_type_text(std::int32_t actor_kind) {
  static constexpr std::array<std::string_view, 8> kNames = {
      "unspecified", "user", "agent", "api_key", "system", "platform_admin", "service_identity", "app"};
  if (actor_kind < 0 || actor_kind >= static_cast<std::int32_t>(kNames.size())) return kNames[0];
  return kNames[static_cast<std::size_t>(actor_kind)];
}

bool audit_concerns(const AuditRecord& entry, std::string_view id) {
  return (entry.actor_user_id && *entry.actor_user_id == id) || (entry.target_type == "user" && entry.target_id == id);
}

std::vector<AuditRecord> audit_entries_for(const std::vector<AuditRecord>& entries, std::string_view organisation_id,
                                           std::string_view id, std::size_t limit) {
  std::vector<AuditRecord> out;
  for (const auto& e : entries)
    if (e.organisation_id == organisation_id && audit_concerns(e, id)) out.push_back(e);
  std::stable_sort(out.begin(), out.end(), [](const AuditRecord& a, const AuditRecord& b) {
    if (a.occurred_at != b.occurred_at) return a.occurred_at > b.occurred_at;
    return a.event_id < b.event_id;
  });
  if (out.size() > limit) out.resize(limit);
  for (auto& e : out) e.envelope.clear();
  return out;
}

std::string export_locale(std::string_view requester_locale) {
  return enum_from_text<Locale>(requester_locale) ? std::string(requester_locale) : std::string("en");
}

DataExportRecord new_data_export_record(std::string organisation_id, std::string id, std::string subject_user_id,
                                        std::string requested_by, std::string_view requester_locale, Timestamp now) {
  DataExportRecord r;
  r.organisation_id = std::move(organisation_id);
  r.id = std::move(id);
  r.subject_user_id = std::move(subject_user_id);
  r.requested_by = std::move(requested_by);
  r.status = DataExportStatus::Queued;
  r.locale = export_locale(requester_locale);
  r.created_at = now;
  return r;
}

}  // namespace rux
