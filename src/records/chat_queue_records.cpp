#include "records/chat_queue_records.hpp"

#include <algorithm>

#include "base/record_codec_impl.hpp"

RUX_RECORD_CODEC(rux::PlatformMemberRecord)
RUX_RECORD_CODEC(rux::ChatTarget)
RUX_RECORD_CODEC(rux::MessageContext)
RUX_RECORD_CODEC(rux::QueuedMessageRecord)
RUX_RECORD_CODEC(rux::QueuedMessage)

namespace rux {

void record_member_arrival(PlatformMemberRecord& member, Timestamp at, Timestamp now) {
  member.added_at = member.added_at ? std::max(*member.added_at, at) : at;
  member.removed_at.reset();
  member.confirmed_at.reset();
  member.updated_at = now;
}

void record_member_departure(PlatformMemberRecord& member, Timestamp at, Timestamp now) {
  // A departure older than the latest arrival is stale news: the person came back since.
  if (!(member.added_at && *member.added_at >= at)) {
    member.removed_at = member.removed_at ? std::max(*member.removed_at, at) : at;
    member.listed = false;
  }
  member.confirmed_at.reset();
  member.updated_at = now;
}

void record_member_confirmation(PlatformMemberRecord& member, std::string user_id, Timestamp at) {
  member.user_id = std::move(user_id);
  member.confirmed_at = at;
  member.updated_at = at;
}

void unlink_platform_user(std::vector<PlatformMemberRecord>& members, std::string_view user_id, Timestamp now) {
  for (auto& m : members) {
    if (m.user_id && *m.user_id == user_id) {
      m.user_id.reset();
      m.updated_at = now;
    }
  }
}

void order_waiting_entries(std::vector<QueuedMessageRecord>& entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const QueuedMessageRecord& a, const QueuedMessageRecord& b) {
    if (a.position != b.position) return a.position < b.position;
    return a.id < b.id;
  });
}

QueuedMessage queued_message_view(const QueuedMessageRecord& r) {
  QueuedMessage v;
  v.id = r.id;
  v.conversation_id = r.conversation_id;
  v.author_id = r.author_id;
  v.text = r.text;
  v.attachments = r.attachments;
  v.model = r.model;
  v.agent_id = r.agent_id;
  v.source = r.source;
  v.mentions = r.mentions;
  if (r.quote) v.quote.emplace().message_id = *r.quote;
  v.follow_up_of = r.follow_up_of;
  v.resumes_ask_id = r.resume_ask_id;
  v.position = r.position;
  v.version = r.version;
  v.created_at = r.created_at;
  v.updated_at = r.updated_at;
  return v;
}

}  // namespace rux
