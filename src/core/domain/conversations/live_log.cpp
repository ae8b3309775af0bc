#include "core/domain/conversations/live_log.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "proto/event_envelope.hpp"
#include "proto/event_messages.hpp"
#include "proto/outbox_event.hpp"

namespace rux::conversations {
namespace {

using Kind = ConversationStreamKind;

constexpr std::array<std::string_view, 10> kKindNames = {
    "message_posted", "message_edited", "message_deleted", "reaction",     "queue",
    "participants",   "conversation",   "run_started",     "run_finished", "resync"};

// Which notice a domain event type gives, and where its message or run id is read.
enum class Names { Nothing, Message, Run };
struct Mapping {
  std::string_view type;
  Kind kind;
  Names names;
};
constexpr Mapping kMappings[] = {
    {"conversation.message_posted", Kind::MessagePosted, Names::Message},
    {"conversation.message_edited", Kind::MessageEdited, Names::Message},
    {"conversation.message_deleted", Kind::MessageDeleted, Names::Message},
    {"conversation.reaction_changed", Kind::Reaction, Names::Message},
    {"conversation.queued_message_added", Kind::Queue, Names::Nothing},
    {"conversation.queued_message_updated", Kind::Queue, Names::Nothing},
    {"conversation.queued_message_removed", Kind::Queue, Names::Nothing},
    {"conversation.queue_reordered", Kind::Queue, Names::Nothing},
    {"conversation.queue_paused", Kind::Queue, Names::Nothing},
    {"conversation.queue_resumed", Kind::Queue, Names::Nothing},
    {"conversation.queued_message_started", Kind::Queue, Names::Run},
    {"conversation.participant_added", Kind::Participants, Names::Nothing},
    {"conversation.participant_left", Kind::Participants, Names::Nothing},
    {"conversation.participant_removed", Kind::Participants, Names::Nothing},
    {"conversation.participant_revoked", Kind::Participants, Names::Nothing},
    {"conversation.updated", Kind::Conversation, Names::Nothing},
    {"conversation.deleted", Kind::Conversation, Names::Nothing},
    {"conversation.branched", Kind::Conversation, Names::Nothing},
    {"conversation.visibility_changed", Kind::Conversation, Names::Nothing},
    {"conversation.assigned", Kind::Conversation, Names::Nothing},
    {"conversation.status_changed", Kind::Conversation, Names::Nothing},
    {"conversation.run_stopped", Kind::RunFinished, Names::Run},
};

std::optional<std::string> message_id_of(const events::Payload& payload) {
  if (const auto* m = payload.get<events::ConversationMessagePosted>()) return m->message_id;
  if (const auto* m = payload.get<events::ConversationMessageEdited>()) return m->message_id;
  if (const auto* m = payload.get<events::ConversationMessageDeleted>()) return m->message_id;
  if (const auto* m = payload.get<events::ConversationReactionChanged>()) return m->message_id;
  return std::nullopt;
}

std::optional<std::string> run_id_of(const events::Payload& payload) {
  if (const auto* m = payload.get<events::QueuedMessageStarted>()) return m->run_id;
  if (const auto* m = payload.get<events::ConversationRunStopped>()) return m->run_id;
  return std::nullopt;
}

}  // namespace

std::string_view stream_kind_name(ConversationStreamKind kind) {
  return kKindNames.at(static_cast<std::size_t>(kind));
}

std::string conversation_stream_key(std::string_view organisation_id, std::string_view conversation_id) {
  std::string key = "rux.conversations.v1.";
  key += organisation_id;
  key += '.';
  key += conversation_id;
  return key;
}

ConversationSubscription::Pulled ConversationSubscription::pull(ConversationLiveEvent& out) {
  if (!backlog_.empty()) {
    out = std::move(backlog_.front());
    backlog_.pop_front();
    return Pulled::Item;
  }
  return live_.pull(out);
}

void ConversationSubscription::on_ready(std::function<void()> wake) {
  if (!backlog_.empty()) return wake();
  live_.on_ready(std::move(wake));
}

void ConversationStream::publish(const turn::LiveRunEvent& event) {
  publish(event.organisation_id,
          ConversationLiveEvent{.id = event.key,
                                .conversation_id = event.conversation_id,
                                .message_id = std::nullopt,
                                .run_id = event.run_id,
                                .kind = event.kind == turn::RunEventKind::RunStarted ? Kind::RunStarted
                                                                                     : Kind::RunFinished,
                                .position = 0});
}

MemoryConversationStream::MemoryConversationStream(std::shared_ptr<const Clock> clock, std::size_t queue_bound)
    : clock_(std::move(clock)), queue_bound_(std::max<std::size_t>(queue_bound, 1)) {}

void MemoryConversationStream::trim(Timestamp now) {
  const std::int64_t keep = std::chrono::duration_cast<std::chrono::nanoseconds>(kLiveLogRetention).count();
  while (!log_.empty() && now.unix_nanos() - log_.front().logged_at.unix_nanos() > keep) {
    dropped_through_ = log_.front().event.position;
    ids_.erase(log_.front().event.id);
    log_.pop_front();
  }
}

void MemoryConversationStream::publish(std::string_view organisation_id, ConversationLiveEvent event) {
  std::string key = conversation_stream_key(organisation_id, event.conversation_id);
  const Timestamp now = clock_->now();
  std::lock_guard lock(mu_);
  trim(now);
  if (ids_.contains(event.id)) return;
  event.position = ++last_position_;
  const std::vector<ConversationLiveEvent> one{event};
  std::erase_if(subscribers_, [&](const auto& subscriber) {
    if (subscriber.first == key) return !subscriber.second->push_all(one);
    return subscriber.second->closed();
  });
  ids_.insert(event.id);
  log_.push_back(Entry{std::move(key), std::move(event), now});
}

std::expected<std::uint64_t, LiveLogUnavailable> MemoryConversationStream::head() {
  std::lock_guard lock(mu_);
  return last_position_;
}

std::uint64_t MemoryConversationStream::oldest_dropped() {
  std::lock_guard lock(mu_);
  trim(clock_->now());
  return dropped_through_;
}

std::expected<std::optional<ConversationSubscription>, LiveLogUnavailable> MemoryConversationStream::subscribe(
    std::string_view organisation_id, std::string_view conversation_id, std::uint64_t after) {
  const std::string key = conversation_stream_key(organisation_id, conversation_id);
  const Timestamp now = clock_->now();
  std::lock_guard lock(mu_);
  trim(now);
  if (after < dropped_through_) return std::optional<ConversationSubscription>{};
  std::deque<ConversationLiveEvent> backlog;
  auto first = std::upper_bound(log_.begin(), log_.end(), after,
                                [](std::uint64_t position, const Entry& entry) { return position < entry.event.position; });
  for (auto it = first; it != log_.end(); ++it)
    if (it->key == key) backlog.push_back(it->event);
  auto queue = std::make_shared<Queue>(queue_bound_);
  std::erase_if(subscribers_, [](const auto& subscriber) { return subscriber.second->closed(); });
  subscribers_.emplace_back(key, queue);
  return std::optional<ConversationSubscription>(ConversationSubscription(std::move(backlog), std::move(queue)));
}

std::optional<ConversationLiveEvent> live_event_of(const OutboxEvent& event) {
  auto envelope = events::EventEnvelope::decode(event.payload);
  if (!envelope || envelope->conversation_id.empty() || !envelope->payload.has_value()) return std::nullopt;
  const std::string_view type = envelope->payload.event_type_name();
  const auto* mapping =
      std::find_if(std::begin(kMappings), std::end(kMappings), [&](const Mapping& m) { return m.type == type; });
  if (mapping == std::end(kMappings)) return std::nullopt;
  ConversationLiveEvent notice{.id = envelope->id,
                               .conversation_id = envelope->conversation_id,
                               .message_id = std::nullopt,
                               .run_id = std::nullopt,
                               .kind = mapping->kind,
                               .position = 0};
  auto named = mapping->names == Names::Message ? message_id_of(envelope->payload)
               : mapping->names == Names::Run   ? run_id_of(envelope->payload)
                                                : std::nullopt;
  if (named && named->empty()) named.reset();
  if (mapping->names == Names::Message) notice.message_id = std::move(named);
  if (mapping->names == Names::Run) notice.run_id = std::move(named);
  return notice;
}

std::expected<void, std::string> ConversationStreamRelay::consume(const OutboxEvent& event) {
  if (auto notice = live_event_of(event)) stream_->publish(event.organisation_id, std::move(*notice));
  return {};
}

}  // namespace rux::conversations
