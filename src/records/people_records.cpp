#include "records/people_records.hpp"

#include <limits>

#include "base/crypto.hpp"
#include "base/record_codec_impl.hpp"
#include "base/unicode_text.hpp"

namespace rux::codec {

bool Codec<NewPostsFlag>::read(Reader& r, NewPostsFlag& out) {
  JsonPull& p = r.pull;
  if (p.parse_whitespace() == 'n') {
    p.eat_char();
    if (!p.parse_ident("ull")) return false;
    out.on = false;
    return true;
  }
  return read_bool(p, out.on);
}

void Codec<NewPostsFlag>::write(std::string& out, const NewPostsFlag& v) { out += v.on ? "true" : "false"; }

bool Codec<ParticipantRecord>::read(Reader& r, ParticipantRecord& out) {
  JsonPull& p = r.pull;
  if (p.parse_whitespace() == '[') {
    p.eat_char();
    return p.fail_shape("invalid type: sequence, expected struct ParticipantRecord");
  }
  return RecordCodec<ParticipantRecord>::read(r, out);
}

void Codec<ParticipantRecord>::write(std::string& out, const ParticipantRecord& v) {
  RecordCodec<ParticipantRecord>::write(out, v);
}

void Codec<ParticipantRecord>::write_sorted(std::string& out, const ParticipantRecord& v) {
  RecordCodec<ParticipantRecord>::write_sorted(out, v);
}

}  // namespace rux::codec

RUX_RECORD_CODEC(rux::ParticipantRecord)
RUX_RECORD_CODEC(rux::WorkflowNotice)
RUX_RECORD_CODEC(rux::NotificationRecord)
RUX_RECORD_CODEC(rux::PushSubscriptionRecord)

namespace rux {

ParticipantRecord new_participant_record(std::string organisation_id, std::string conversation_id,
                                         std::string workspace_id, ParticipantType type, std::string id,
                                         std::optional<std::string> added_by, Timestamp now) {
  ParticipantRecord p;
  p.organisation_id = std::move(organisation_id);
  p.conversation_id = std::move(conversation_id);
  p.workspace_id = std::move(workspace_id);
  p.participant_type = type;
  p.id = std::move(id);
  p.added_by = std::move(added_by);
  p.joined_at = now;
  p.updated_at = now;
  return p;
}

std::string participant_key(const ParticipantRecord& p) {
  return (p.participant_type == ParticipantType::User ? "user:" : "agent:") + p.id;
}

std::optional<std::string> participant_user_column(const ParticipantRecord& p) {
  if (p.participant_type == ParticipantType::User) return p.id;
  return std::nullopt;
}

std::string push_subscription_id(std::string_view endpoint) {
  return hex_lower(sha256(trim_white_space(endpoint))).substr(0, 32);
}

PushSubscriptionRecord without_push_secret(PushSubscriptionRecord record) {
  record.auth.reset();
  return record;
}

std::optional<MemberEntryKind> member_entry_kind_column(std::optional<std::string_view> text) {
  return text ? enum_from_text<MemberEntryKind>(*text) : std::nullopt;
}

std::optional<NotifyLevel> notify_level_column(std::optional<std::string_view> text) {
  return text ? enum_from_text<NotifyLevel>(*text) : std::nullopt;
}

std::int64_t ns_column_from_time(Timestamp t) {
  const __int128 ns = static_cast<__int128>(t.seconds) * 1'000'000'000 + t.nanos;
  if (ns > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
  if (ns < std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(ns);
}

}  // namespace rux
