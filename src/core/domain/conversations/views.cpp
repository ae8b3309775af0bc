#include "core/domain/conversations/views.hpp"

#include <algorithm>
#include <limits>

#include <boost/json/parse.hpp>

#include "base/record_codec_impl.hpp"
#include "core/app_state.hpp"
#include "core/domain/conversations/access.hpp"
#include "core/domain/conversations/participants.hpp"
#include "core/identity/principal.hpp"
#include "core/store/conversation_ux_store.hpp"
#include "core/store/store_error.hpp"

RUX_RECORD_CODEC(rux::ReplyPreview)
RUX_RECORD_CODEC(rux::ConversationMirror)
RUX_RECORD_CODEC(rux::ConversationView)
RUX_RECORD_CODEC(rux::QueueStateView)

namespace rux {

namespace {

template <class T>
boost::json::value view_json(const T& view, AnswerKeyAlias alias) {
  return with_answer_aliases(boost::json::parse(write_record(view)), alias);
}

ConversationVisibility visibility_of(VisibilityClass c) {
  switch (c) {
    case VisibilityClass::Shared: return ConversationVisibility::Workspace;
    case VisibilityClass::Channel: return ConversationVisibility::Channel;
    case VisibilityClass::Private: break;
  }
  return ConversationVisibility::Private;
}

bool is_active(const ParticipantRecord& p) { return p.state == ParticipantState::Active; }

// The active participants other than the caller: those who wrote, latest writer first,
// then the others in the order they joined.
std::vector<std::string> other_participant_keys(const ConversationRecord& record,
                                                const std::vector<ParticipantRecord>& participants,
                                                std::string_view own_key) {
  std::vector<const ParticipantRecord*> others;
  for (const auto& p : participants)
    if (is_active(p) && participant_key(p) != own_key) others.push_back(&p);
  std::stable_sort(others.begin(), others.end(),
                   [](const ParticipantRecord* a, const ParticipantRecord* b) { return a->joined_at < b->joined_at; });

  std::vector<std::string> keys;
  if (record.reply_stats && record.reply_stats->recent_authors) {
    for (const std::string& author : *record.reply_stats->recent_authors) {
      const bool listed = std::any_of(others.begin(), others.end(),
                                      [&](const ParticipantRecord* p) { return participant_key(*p) == author; });
      if (listed && std::find(keys.begin(), keys.end(), author) == keys.end()) keys.push_back(author);
    }
  }
  for (const ParticipantRecord* p : others) {
    std::string key = participant_key(*p);
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(std::move(key));
  }
  return keys;
}

// A direct chat between one person and an agent answers every message; wherever more
// people read, agents answer only those that mention them.
AnswerMode answer_mode_of(ConversationKind kind, const std::vector<ParticipantRecord>& participants) {
  if (kind != ConversationKind::Direct) return AnswerMode::Mentions;
  const auto people = std::count_if(participants.begin(), participants.end(), [](const ParticipantRecord& p) {
    return is_active(p) && p.participant_type == ParticipantType::User;
  });
  return people <= 1 ? AnswerMode::EveryMessage : AnswerMode::Mentions;
}

bool caller_may_post(const Principal& caller, const ConversationRecord& record, const ConversationPeople& people) {
  if (people.visibility == VisibilityClass::Channel) {
    if (!people.channel_readers) return principal_takes_part(caller, people);
    const ChannelReaders& channel = *people.channel_readers;
    return !channel.archived && channel.members.contains(caller.user_id());
  }
  if (principal_takes_part(caller, people)) return true;
  if (people.visibility == VisibilityClass::Shared) return true;
  // A service identity posts where it started the conversation.
  return is_key_principal(caller) && conversation_creator(record) == ActorRef{ActorKind::ServiceIdentity, caller.user_id()};
}

}  // namespace

ConversationView conversation_view(const ConversationRecord& record) {
  ConversationView view;
  view.id = record.id;
  view.workspace_id = record.workspace_id.value_or("");
  view.visibility = visibility_of(visibility_class(record.visibility));
  view.title = record.title;
  view.agent_id = record.agent_id;
  view.chat_origin = record.chat_origin;
  view.channel_id = record.channel_id;
  view.pinned = record.pinned;
  view.created_at = record.created_at;
  view.updated_at = record.updated_at;
  if (record.reply_stats) {
    view.reply_count = record.reply_stats->count;
    view.last_reply_at = record.reply_stats->last_at;
    view.last_reply_by = record.reply_stats->last_by;
  }
  return view;
}

ConversationView conversation_view_for(const Principal& caller, const ConversationRecord& record,
                                       const ConversationPeople& people) {
  ConversationView view = conversation_view(record);
  const std::string own_key = "user:" + caller.user_id();
  const ConversationKind kind = conversation_kind(people);
  view.visibility = visibility_of(people.visibility);
  view.kind = kind;
  view.peer_key = peer_key(people.participants, kind, caller.user_id());
  view.participant_keys = other_participant_keys(record, people.participants, own_key);
  view.answer_mode = answer_mode_of(kind, people.participants);
  view.can_post = caller_may_post(caller, record, people);
  view.created_by = people.creator;
  view.status = record.status.value_or(ConversationStatus::Open);
  view.assignee = record.assignee;
  view.last_message_at = record.last_message_at;

  const auto own = std::find_if(people.participants.begin(), people.participants.end(), [&](const ParticipantRecord& p) {
    return p.participant_type == ParticipantType::User && p.id == caller.user_id();
  });
  if (!is_key_principal(caller) && own != people.participants.end()) {
    if (record.user_id != caller.user_id()) view.pinned = own->pinned;
    view.notify = own->notify_level();
    view.last_read = own->last_read;
    constexpr std::int64_t kMaxUnread = std::numeric_limits<std::uint32_t>::max();
    const std::int64_t unread = own->last_read ? record.message_count - *own->last_read - 1 : record.message_count;
    view.unread_count = std::clamp<std::int64_t>(unread, 0, kMaxUnread);
    view.mentioned = false;
    view.archived_at = own->archived_at;
  }
  return view;
}

QueueStateView queue_state_view(const std::vector<QueuedMessageRecord>& entries,
                                std::optional<QueuePauseReason> paused) {
  QueueStateView view;
  view.items.reserve(entries.size());
  for (const auto& e : entries) view.items.push_back(queued_message_view(e));
  view.paused = paused.has_value();
  view.paused_reason = paused;
  return view;
}

Result<QueueStateView> load_queue(const AppState& state, std::string_view organisation_id,
                                  std::string_view conversation_id) {
  auto queue = state.stores.conversation_ux->list_queue(organisation_id, conversation_id);
  if (!queue) return std::unexpected(store::store_error_to_app_error(std::move(queue.error())));
  return queue_state_view(queue->entries, queue->paused);
}

boost::json::value conversation_json(const ConversationView& view, AnswerKeyAlias alias) {
  return view_json(view, alias);
}
boost::json::value queue_state_json(const QueueStateView& queue, AnswerKeyAlias alias) {
  return view_json(queue, alias);
}
boost::json::value queued_message_json(const QueuedMessage& message, AnswerKeyAlias alias) {
  return view_json(message, alias);
}
boost::json::value reply_preview_json(const ReplyPreview& preview, AnswerKeyAlias alias) {
  return view_json(preview, alias);
}
boost::json::value conversation_mirror_json(const ConversationMirror& mirror, AnswerKeyAlias alias) {
  return view_json(mirror, alias);
}

boost::json::value conversation_detail_json(const ConversationDetail& detail, AnswerKeyAlias alias) {
  boost::json::object out;
  out["conversation"] = conversation_json(detail.conversation, alias);
  boost::json::array messages;
  messages.reserve(detail.messages.size());
  for (const ChatMessage& m : detail.messages) messages.push_back(m.serialize_response(alias));
  out["messages"] = std::move(messages);
  if (detail.active_run_id) out["active_run_id"] = *detail.active_run_id;
  out["queue"] = queue_state_json(detail.queue, alias);
  if (detail.stream_seq) out["stream_seq"] = *detail.stream_seq;
  if (detail.mirror) out["mirror"] = conversation_mirror_json(*detail.mirror, alias);
  return out;
}

}  // namespace rux
