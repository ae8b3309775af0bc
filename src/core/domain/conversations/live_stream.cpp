#include "core/domain/conversations/live_stream.hpp"

#include <optional>
#include <stop_token>

#include "base/timer_queue.hpp"
#include "core/app_state.hpp"
#include "core/domain/conversations/access.hpp"
#include "core/domain/conversations/detail.hpp"
#include "core/domain/conversations/quotes.hpp"
#include "core/domain/conversations/run_stream.hpp"
#include "core/domain/release_gate/release_gate.hpp"
#include "core/domain/spaces/space_events.hpp"
#include "core/events/sse_feed.hpp"
#include "core/identity/principal.hpp"
#include "core/store/conversation_people_store.hpp"
#include "core/store/conversation_store.hpp"
#include "records/conversation_records.hpp"

namespace rux::conversations {
namespace {

using Kind = ConversationStreamKind;

std::optional<std::string_view> no_alias(std::string_view) { return std::nullopt; }

AppError stream_unavailable() {
  return AppError::make(503, "stream_unavailable", "the live stream can't be read right now; reload the conversation");
}

bool names_a_message(const ConversationLiveEvent& notice) {
  return notice.message_id && (notice.kind == Kind::MessagePosted || notice.kind == Kind::MessageEdited ||
                               notice.kind == Kind::MessageDeleted || notice.kind == Kind::Reaction);
}

// The message a notice names as it is now, with its quote and reactions read afresh;
// none when it is gone, unreadable, or its quote cannot be built.
std::optional<ChatMessage> current_message(const AppState& state, const Principal& caller,
                                           const ConversationRecord& conversation, std::string_view message_id) {
  const std::string& org = conversation.organisation_id;
  auto rows = state.stores.conversations->list_messages(org, conversation.id);
  if (!rows) return std::nullopt;
  const StoredMessage* row = nullptr;
  for (const StoredMessage& candidate : *rows)
    if (candidate.id == message_id) row = &candidate;
  if (!row) return std::nullopt;
  std::vector<ReactionRow> reactions;
  if (auto listed = state.stores.conversation_people->list_reactions(org, conversation.id)) reactions = *listed;
  auto message = detail_message(*row, conversation, caller_actor(caller), {}, {}, reactions);
  if (!message) return std::nullopt;
  auto quoted = load_quoted_message(state, org, conversation.id, std::move(*message));
  if (!quoted) return std::nullopt;
  return std::move(*quoted);
}

// One open stream: what it reads is the conversation's subscription on the live log;
// every notice is re-checked before it goes out, and 30 s without one re-checks too.
class ConversationEventFeed final : public events::SseFeed {
 public:
  ConversationEventFeed(std::shared_ptr<const AppState> state, std::weak_ptr<TimerQueue> timers,
                        std::shared_ptr<ConversationStream> log, Principal caller, ConversationRecord conversation,
                        ConversationSubscription subscription, AnswerKeyAlias alias, std::shared_ptr<FrameSink> sink)
      : SseFeed(state->sleeper, std::move(timers), std::move(sink), {.keep_alive = kLiveKeepAlive, .recheck = kLiveRecheck}),
        state_(std::move(state)),
        log_(std::move(log)),
        caller_(std::move(caller)),
        conversation_(std::move(conversation)),
        subscription_(std::move(subscription)),
        alias_(alias) {}

 private:
  // Neither runs once the stream ended, so the subscription is still there.
  void listen() override { subscription_->on_ready(waker()); }

  void pump() override {
    for (;;) {
      ConversationLiveEvent notice;
      const auto pulled = subscription_->pull(notice);
      if (pulled == ConversationSubscription::Pulled::Ended) return resync();
      if (pulled == ConversationSubscription::Pulled::Empty) break;
      if (!still_readable()) return end();
      heard();
      std::optional<ChatMessage> message;
      if (names_a_message(notice)) message = current_message(*state_, caller_, conversation_, *notice.message_id);
      if (!send(conversation_stream_frame(notice, message, alias_))) return;
    }
    listen();
  }

  void recheck() override {
    if (!still_readable()) end();
  }

  void release() override { subscription_.reset(); }

  // The caller's session is live and the conversation still readable by them.
  bool still_readable() {
    if (!conversation_.workspace_id) return false;
    if (!recheck_space_stream(*state_, caller_, caller_.organisation_id(), *conversation_.workspace_id)) return false;
    auto reloaded = load_readable_conversation(*state_, caller_, *conversation_.workspace_id, conversation_.id);
    if (!reloaded) return false;
    conversation_ = std::move(*reloaded);
    return true;
  }

  // The subscription fell behind: the client has to reload and open the stream again.
  void resync() {
    const auto head = log_->head();
    ConversationLiveEvent notice{.id = {},
                                 .conversation_id = conversation_.id,
                                 .message_id = std::nullopt,
                                 .run_id = std::nullopt,
                                 .kind = Kind::Resync,
                                 .position = head ? *head : 0};
    (void)send(conversation_stream_frame(notice, std::nullopt, alias_), /*last=*/true);
  }

  const std::shared_ptr<const AppState> state_;
  const std::shared_ptr<ConversationStream> log_;
  const Principal caller_;
  ConversationRecord conversation_;
  std::optional<ConversationSubscription> subscription_;
  const AnswerKeyAlias alias_;
};

}  // namespace

boost::json::object conversation_stream_event(const ConversationLiveEvent& notice,
                                              const std::optional<ChatMessage>& message, AnswerKeyAlias alias) {
  boost::json::object data;
  data["kind"] = stream_kind_name(notice.kind);
  data["conversation_id"] = notice.conversation_id;
  if (notice.kind == Kind::Resync) return data;
  if (notice.message_id) data["message_id"] = *notice.message_id;
  if (notice.run_id) data["run_id"] = *notice.run_id;
  if (message) data["message"] = message->serialize_response(alias ? alias : no_alias);
  return data;
}

std::string conversation_stream_frame(const ConversationLiveEvent& notice, const std::optional<ChatMessage>& message,
                                      AnswerKeyAlias alias) {
  return build_sse_frame(notice.position, stream_kind_name(notice.kind),
                         conversation_stream_event(notice, message, alias), alias);
}

Result<void> open_conversation_event_stream(const AppState& state, const Principal& caller,
                                            std::string_view organisation_id, std::string_view workspace_id,
                                            std::string_view conversation_id,
                                            std::optional<std::string_view> last_event_id, AnswerKeyAlias alias,
                                            std::shared_ptr<FrameSink> sink) {
  auto gate = release_gate_status(state);
  if (!gate) return std::unexpected(std::move(gate.error()));
  if (!*gate) return std::unexpected(AppError::make(404, "not_found", "conversation people not found"));
  auto conversation = load_readable_conversation(state, caller, workspace_id, conversation_id);
  if (!conversation) return std::unexpected(std::move(conversation.error()));
  std::optional<std::uint64_t> after;
  if (last_event_id) {
    auto parsed = parse_last_event_id(last_event_id);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    after = *parsed;
  }
  if (!state.conversation_stream || !state.timers) return std::unexpected(stream_unavailable());
  ConversationStream& log = *state.conversation_stream;
  if (!after) {
    auto head = log.head();
    if (!head) return std::unexpected(stream_unavailable());
    after = *head;
  }
  auto subscription = log.subscribe(organisation_id, conversation_id, *after);
  if (!subscription) return std::unexpected(stream_unavailable());
  if (!*subscription) {
    auto head = log.head();
    if (!head) return std::unexpected(stream_unavailable());
    const ConversationLiveEvent resync{.id = {},
                                       .conversation_id = std::string(conversation_id),
                                       .message_id = std::nullopt,
                                       .run_id = std::nullopt,
                                       .kind = Kind::Resync,
                                       .position = *head};
    (void)sink->offer(conversation_stream_frame(resync, std::nullopt, alias));
    sink->finish();
    return {};
  }

  // The feed keeps its own copy of the state's handles, without the timers and the
  // log, which hold the feed in turn: no cycle outlives the stream.
  auto copy = std::make_shared<AppState>(state);
  copy->timers.reset();
  copy->conversation_stream.reset();
  copy->live_hub.reset();
  auto feed = std::make_shared<ConversationEventFeed>(std::move(copy), state.timers, state.conversation_stream,
                                                      caller, std::move(*conversation), std::move(**subscription),
                                                      alias, std::move(sink));
  feed->start(state.shutdown ? state.shutdown->get_token() : std::stop_token{});
  return {};
}

}  // namespace rux::conversations
