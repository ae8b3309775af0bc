#include "records/conversation_records.hpp"

#include <algorithm>

#include "base/record_codec_impl.hpp"

RUX_RECORD_CODEC(rux::ChatOrigin)
RUX_RECORD_CODEC(rux::ReplyStats)
RUX_RECORD_CODEC(rux::ConversationRecord)
RUX_RECORD_CODEC(rux::StoredMessage)
RUX_RECORD_CODEC(rux::ForkRecord)
RUX_RECORD_CODEC(rux::ForkTail)
RUX_RECORD_CODEC(rux::FeedbackRecord)
RUX_RECORD_CODEC(rux::WithheldConversation)

namespace rux {

// --- reply statistics ------------------------------------------------------------------------

void ReplyStats::apply_message(std::int64_t seq, const ChatMessage& message) {
  through_seq = std::max(through_seq, seq);
  if (message.role == ChatRole::System) return;
  const bool was_opened = opened;
  opened = true;
  if (message.deleted_at) return;
  if (message.author) {
    if (auto key = message.author->participant_key()) {
      std::vector<std::string>& authors = recent_authors ? *recent_authors : recent_authors.emplace();
      std::erase(authors, *key);
      authors.insert(authors.begin(), std::move(*key));
      if (authors.size() > kRecentAuthors) authors.resize(kRecentAuthors);
    }
  }
  if (!was_opened) return;
  ++count;
  if (last_at && *last_at > message.created_at) return;
  last_at = message.created_at;
  last_by = message.author;
}

void fill_message_author(const ConversationRecord& conversation, ChatMessage& message) {
  const ActorRef creator = conversation.created_by.value_or(ActorRef{ActorKind::User, conversation.user_id});
  switch (message.role) {
    case ChatRole::User:
      if (!message.author) message.author = creator;
      if (!message.origin) {
        if (conversation.chat_origin) {
          message.origin = MessageOrigin{
              conversation.chat_origin->platform == Platform::Slack ? MessageSource::Slack : MessageSource::Teams,
              std::nullopt};
        } else if (message.author->type == ActorKind::ServiceIdentity) {
          message.origin = MessageOrigin{MessageSource::Api, std::nullopt};
        }
      }
      break;
    case ChatRole::Assistant:
      if (!message.author) message.author = ActorRef{ActorKind::Agent, conversation.agent_id.value_or("rux")};
      if (!message.acting_for) message.acting_for = creator;
      break;
    case ChatRole::System: break;
  }
}

ReplyStats reply_stats_from_rows(const ConversationRecord& conversation, const std::vector<StoredMessage>& rows) {
  std::vector<const StoredMessage*> ordered;
  ordered.reserve(rows.size());
  for (const auto& row : rows) ordered.push_back(&row);
  std::stable_sort(ordered.begin(), ordered.end(), [](const auto* a, const auto* b) { return a->seq < b->seq; });
  ReplyStats stats;
  stats.recent_authors.emplace();
  for (const StoredMessage* row : ordered) {
    auto message = ChatMessage::deserialize(row->chat_json);
    if (!message) {
      stats.through_seq = std::max(stats.through_seq, row->seq);
      continue;
    }
    fill_message_author(conversation, *message);
    stats.apply_message(row->seq, *message);
  }
  return stats;
}

// --- messages read back -------------------------------------------------------------------------

void keep_thinking_for_viewer(ChatMessage& message, const ActorRef& viewer) {
  if (!(message.acting_for && *message.acting_for == viewer)) message.thinking.clear();
}

std::vector<ChatMessage> export_chat_messages(const std::vector<StoredMessage>& messages,
                                              const std::optional<ActorRef>& self) {
  std::vector<ChatMessage> out;
  for (const auto& stored : messages) {
    auto message = ChatMessage::deserialize(stored.chat_json);
    if (!message) continue;
    if (self) {
      keep_thinking_for_viewer(*message, *self);
    } else {
      message->thinking.clear();
    }
    out.push_back(std::move(*message));
  }
  return out;
}

std::vector<ChatMessage> latest_replies(const ConversationRecord& conversation, std::vector<StoredMessage> messages) {
  std::vector<ChatMessage> out;
  if (!conversation.reply_stats || conversation.reply_stats->count == 0) return out;
  const std::size_t wanted = std::min<std::size_t>(conversation.reply_stats->count, kLatestRepliesShown);
  std::stable_sort(messages.begin(), messages.end(),
                   [](const StoredMessage& a, const StoredMessage& b) { return a.seq > b.seq; });
  if (messages.size() > kLatestReplyWindow) messages.resize(kLatestReplyWindow);
  for (const auto& stored : messages) {
    if (out.size() == wanted) break;
    auto message = ChatMessage::deserialize(stored.chat_json);
    if (!message || message->role == ChatRole::System || message->deleted_at) continue;
    out.push_back(std::move(*message));
  }
  std::reverse(out.begin(), out.end());
  return out;
}

std::vector<StoredMessage> messages_from(const std::vector<StoredMessage>& messages, std::int64_t position) {
  std::vector<StoredMessage> out;
  for (const auto& m : messages)
    if (m.seq >= position) out.push_back(m);
  return out;
}

// --- versions of a conversation ---------------------------------------------------------------

std::string_view fork_tail_limit_text(ForkTailLimit limit) {
  switch (limit) {
    case ForkTailLimit::TooDeep: return "this conversation has too many nested versions to keep another";
    case ForkTailLimit::TooLarge: return "the versions of this conversation are too large to keep another";
  }
  return {};
}

namespace {

int depth_below(const ForkTail& tail, int level) {
  int deepest = level;
  for (const auto& fork : tail.forks) {
    if (!fork.tail) continue;
    if (level >= kMaxForkTailDepth) return level + 1;
    auto inner = read_fork_tail(*fork.tail);
    deepest = std::max(deepest, inner ? depth_below(*inner, level + 1) : level + 1);
    if (deepest > kMaxForkTailDepth) return deepest;
  }
  return deepest;
}

}  // namespace

int fork_tail_depth(const ForkTail& tail) { return depth_below(tail, 1); }

RecordResult<ForkTail> read_fork_tail(std::string_view text) {
  if (text.size() > kMaxForkTailBytes)
    return std::unexpected(ReadError{ReadErrorKind::Shape, std::string(fork_tail_limit_text(ForkTailLimit::TooLarge))});
  return read_record<ForkTail>(text);
}

std::expected<std::string, ForkTailLimit> shown_version_tail(const std::vector<StoredMessage>& messages,
                                                             const std::vector<ForkRecord>& forks,
                                                             std::int64_t position) {
  ForkTail tail;
  tail.messages = messages_from(messages, position);
  for (const auto& f : forks)
    if (f.fork_seq > position) tail.forks.push_back(f);
  if (fork_tail_depth(tail) > kMaxForkTailDepth) return std::unexpected(ForkTailLimit::TooDeep);
  std::string text = write_record(tail);
  if (text.size() > kMaxForkTailBytes) return std::unexpected(ForkTailLimit::TooLarge);
  return text;
}

std::vector<ForkRecord> new_version_records(const std::vector<ForkRecord>& forks, std::int64_t position,
                                            std::string tail, Timestamp now) {
  std::vector<ForkRecord> out;
  std::int32_t highest = 0;
  const ForkRecord* shown = nullptr;
  for (const auto& f : forks) {
    if (f.fork_seq != position) continue;
    highest = std::max(highest, f.variant);
    if (f.active) shown = &f;
  }
  if (highest == 0) {
    out.push_back(ForkRecord{position, 1, false, std::move(tail), now});
    highest = 1;
  } else if (shown != nullptr) {
    ForkRecord kept = *shown;
    kept.active = false;
    kept.tail = std::move(tail);
    out.push_back(std::move(kept));
  }
  out.push_back(ForkRecord{position, highest + 1, true, std::nullopt, now});
  return out;
}

std::expected<VersionSwitch, std::string> switch_version(const std::vector<ForkRecord>& forks, std::int64_t position,
                                                         std::int32_t variant, std::string shown_tail) {
  const ForkRecord* target = nullptr;
  const ForkRecord* shown = nullptr;
  for (const auto& f : forks) {
    if (f.fork_seq != position) continue;
    if (f.variant == variant) target = &f;
    if (f.active) shown = &f;
  }
  if (target == nullptr) return std::unexpected(std::string("no such version"));
  if (target == shown) return std::unexpected(std::string("version already shown"));
  auto restored = read_fork_tail(target->tail.value_or(std::string()));
  if (!restored) return std::unexpected(std::move(restored.error().message));
  VersionSwitch out;
  if (shown != nullptr) {
    ForkRecord kept = *shown;
    kept.active = false;
    kept.tail = std::move(shown_tail);
    out.put.push_back(std::move(kept));
  }
  ForkRecord chosen = *target;
  chosen.active = true;
  chosen.tail.reset();
  out.put.push_back(std::move(chosen));
  out.restored = std::move(*restored);
  return out;
}

const boost::json::value* text_block_test(const boost::json::value& block) {
  const boost::json::object* object = block.if_object();
  if (object == nullptr) return nullptr;
  const boost::json::value* type = object->if_contains("type");
  if (type == nullptr || !type->is_string() || type->get_string() != "text") return nullptr;
  return &block;
}

}  // namespace rux
