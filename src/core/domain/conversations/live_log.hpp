// The conversation live log: the hub behind every open view's live stream. It keeps
// small change notices (what kind of change, which message or run) and never their
// content; the stream reads the current content when it delivers a notice.
//
// Every notice gets a position from one counter for the whole process; a conversation's
// notices have increasing positions with gaps. The positions are the ids of the stream's
// events, and the conversation view reports the head as `stream_seq`, so a client can
// open the stream, load the conversation, and then get exactly what changed after.
//
//   publish    drops a notice whose id is already logged (a redelivered domain event, a
//              second attempt of the same run), else numbers it, hands it to the
//              subscribers of its conversation and logs it
//   subscribe  the logged notices after a position, then everything published later;
//              nothing when that position has been dropped from the log
//
// The log keeps 24 hours of notices: older ones are dropped as new ones come, and a
// position among them can no longer be resumed from. Ids are found through a hash set,
// so a publish does not scan the log. Each subscription's live queue is bounded: a
// reader too slow to keep up is cut off after what it had queued, and its stream tells
// the client to reload rather than let one stalled client grow the process's memory.
//
// Notices belong to the key "rux.conversations.v1.<organisation_id>.<conversation_id>",
// so equal conversation ids of two organisations never meet. Nothing is stored: after a
// restart positions start again at 1.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/time.hpp"
#include "core/agent/turn/conversation_runs.hpp"
#include "core/events/live_hub.hpp"
#include "core/events/outbox_consumer.hpp"

namespace rux::conversations {

enum class ConversationStreamKind : std::uint8_t {
  MessagePosted,
  MessageEdited,
  MessageDeleted,
  Reaction,
  Queue,
  Participants,
  Conversation,
  RunStarted,
  RunFinished,
  Resync,  // never published: the stream writes it for a position that is gone
};
// "message_posted" … "resync": the `kind` of the JSON and the name of the event.
[[nodiscard]] std::string_view stream_kind_name(ConversationStreamKind kind);

struct ConversationLiveEvent {
  std::string id;  // a second notice with a logged id is dropped
  std::string conversation_id;
  std::optional<std::string> message_id;
  std::optional<std::string> run_id;
  ConversationStreamKind kind = ConversationStreamKind::MessagePosted;
  std::uint64_t position = 0;  // given by publish

  friend bool operator==(const ConversationLiveEvent&, const ConversationLiveEvent&) = default;
};

inline constexpr std::chrono::hours kLiveLogRetention{24};

[[nodiscard]] std::string conversation_stream_key(std::string_view organisation_id, std::string_view conversation_id);

// One subscriber's view: the backlog it was opened with, then the live queue. Dropping
// it ends the subscription.
class ConversationSubscription {
 public:
  using Pulled = events::LiveQueue<ConversationLiveEvent>::Pulled;
  ConversationSubscription(std::deque<ConversationLiveEvent> backlog,
                           std::shared_ptr<events::LiveQueue<ConversationLiveEvent>> queue)
      : backlog_(std::move(backlog)), live_(std::move(queue)) {}

  // Ended: the hub cut the subscriber off (it fell behind the bound); the client has
  // to reload.
  Pulled pull(ConversationLiveEvent& out);
  // As LiveQueue::on_ready; at once while backlog is left.
  void on_ready(std::function<void()> wake);

 private:
  std::deque<ConversationLiveEvent> backlog_;
  events::LiveSubscription<ConversationLiveEvent> live_;
};

// The hub's interface. The in-process log never fails; the error is there for the
// callers that must cope with a hub that cannot answer.
struct LiveLogUnavailable {};

class ConversationStream : public turn::ConversationStreamHub {
 public:
  virtual void publish(std::string_view organisation_id, ConversationLiveEvent event) = 0;
  [[nodiscard]] virtual std::expected<std::uint64_t, LiveLogUnavailable> head() = 0;
  // None: `after` is below the oldest kept position.
  [[nodiscard]] virtual std::expected<std::optional<ConversationSubscription>, LiveLogUnavailable> subscribe(
      std::string_view organisation_id, std::string_view conversation_id, std::uint64_t after) = 0;

  // A run's start or end from the turn job; its id is the kind, ":" and the run id, so
  // a second attempt of the same job publishes nothing new.
  void publish(const turn::LiveRunEvent& event) override;
};

class MemoryConversationStream final : public ConversationStream {
 public:
  // `queue_bound`: how many notices one subscriber may have waiting before it is cut off.
  explicit MemoryConversationStream(std::shared_ptr<const Clock> clock,
                                    std::size_t queue_bound = events::kLiveQueueBound);

  using ConversationStream::publish;
  void publish(std::string_view organisation_id, ConversationLiveEvent event) override;
  [[nodiscard]] std::expected<std::uint64_t, LiveLogUnavailable> head() override;
  [[nodiscard]] std::expected<std::optional<ConversationSubscription>, LiveLogUnavailable> subscribe(
      std::string_view organisation_id, std::string_view conversation_id, std::uint64_t after) override;

  // Positions up to this one are gone (0 while nothing was dropped).
  [[nodiscard]] std::uint64_t oldest_dropped();

 private:
  struct Entry {
    std::string key;
    ConversationLiveEvent event;
    Timestamp logged_at;
  };
  using Queue = events::LiveQueue<ConversationLiveEvent>;

  void trim(Timestamp now);  // under mu_

  const std::shared_ptr<const Clock> clock_;
  const std::size_t queue_bound_;
  std::mutex mu_;
  std::deque<Entry> log_;  // in position order
  std::unordered_set<std::string> ids_;
  std::vector<std::pair<std::string, std::shared_ptr<Queue>>> subscribers_;
  std::uint64_t last_position_ = 0;
  std::uint64_t dropped_through_ = 0;
};

// The notice of a committed domain event, by its type; none for a type that changes
// nothing an open view shows, or an envelope without a conversation.
[[nodiscard]] std::optional<ConversationLiveEvent> live_event_of(const OutboxEvent& event);

// The relay chain's link that publishes the notices of committed domain events. A
// redelivered event publishes nothing new (the notice's id is the event's id), so it
// never fails and is never offered again.
class ConversationStreamRelay final : public events::OutboxConsumer {
 public:
  explicit ConversationStreamRelay(std::shared_ptr<ConversationStream> stream) : stream_(std::move(stream)) {}
  [[nodiscard]] std::string_view name() const override { return "conversation live log"; }
  [[nodiscard]] std::expected<void, std::string> consume(const OutboxEvent& event) override;
  [[nodiscard]] int max_retries() const override { return 0; }

 private:
  std::shared_ptr<ConversationStream> stream_;
};

}  // namespace rux::conversations
