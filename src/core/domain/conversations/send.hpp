// Posting a message into a conversation and starting the assistant's turn on it.
//
//   body checks -> worker check -> conversation (for a write) -> repeat? (job by turn key)
//     new:    agent -> lease -> conversation again -> store the message -> claim the run
//     repeat: straight to the job that exists
//   -> enqueue the turn's job (its id is the run id) -> the caller streams the run
//
// A repeated `client_message_id` finds the first request's job by its turn key
// ("<conversation id>:<client message id>") and follows it; its message is stored under
// an id derived from the same pair, so a second store is a no-op. A busy chat queues the
// message instead (answered 202 with the entry); a message stored just before another
// run took the chat is queued as a turn on that stored message, never stored twice.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"
#include "base/record_codec.hpp"
#include "core/domain/conversations/queue.hpp"
#include "core/domain/conversations/turn_text.hpp"
#include "records/chat_message.hpp"
#include "records/chat_queue_records.hpp"
#include "records/conversation_records.hpp"
#include "records/enums.hpp"
#include "records/job_record.hpp"

namespace rux {
struct AppState;
struct Principal;
struct ConversationRecord;
namespace jobs {
class JobQueue;
}
}  // namespace rux

namespace rux::conversations {

struct PreparedPost;

inline constexpr std::size_t kMaxMessageChars = 20000;
inline constexpr std::size_t kMaxClientMessageIdLength = 128;

struct QuoteInput {
  std::string message_id;
  friend bool operator==(const QuoteInput&, const QuoteInput&) = default;
};
constexpr auto describe(codec::Tag<QuoteInput>) {
  return codec::record("QuoteInput", codec::field("message_id", &QuoteInput::message_id)).deny_unknown_keys();
}

struct SendMessage {
  std::string text;
  std::optional<MessageContext> context;
  std::optional<std::string> model;
  std::optional<std::string> agent_id;
  std::optional<std::string> client_message_id;
  std::vector<std::string> attachments;
  std::optional<Locale> interface_locale;
  std::optional<QuoteInput> quote;
};
constexpr auto describe(codec::Tag<SendMessage>) {
  using R = SendMessage;
  using codec::field;
  return codec::record("SendMessage", field("text", &R::text), field("context", &R::context).defaulted(),
                       field("model", &R::model).defaulted(), field("agent_id", &R::agent_id).defaulted(),
                       field("client_message_id", &R::client_message_id).defaulted(),
                       field("attachments", &R::attachments).optional_key(),
                       field("interface_locale", &R::interface_locale).defaulted(),
                       field("quote", &R::quote).defaulted())
      .deny_unknown_keys();
}

// The text without Unicode white space at either end, 1 to `max_chars` characters;
// else 422 `validation_failed` at `field` ("required" or "too_long" with {"max": n}).
[[nodiscard]] Result<std::string> check_required_text_field(std::string_view field, std::string_view value,
                                                            std::size_t max_chars);

// 1 to 128 ASCII letters, digits, "-" or "_"; else 422 `validation_failed` "invalid_id".
[[nodiscard]] Result<void> check_client_message_id(std::string_view value);

// The job queue when a live worker takes `job_type`; else 503 `agent_unavailable`
// "the assistant is not configured".
[[nodiscard]] Result<jobs::JobQueue*> require_agent_worker(const AppState& state, std::string_view job_type);

// The first checks of a message that starts or lines up a turn, in their order: a
// worker takes the built-in assistant's turns, the text (the trimmed text is the
// answer), the client's message id when given.
[[nodiscard]] Result<std::string> check_turn_message(const AppState& state, std::string_view text,
                                                     const std::optional<std::string>& client_message_id);

// The job kind of a turn answered by `agent`: a space agent's, or the built-in assistant's.
[[nodiscard]] std::string_view job_kind_for(const std::optional<std::string>& agent);

// Blocking. The conversation as loaded for a write: readable, in a space where the
// caller may converse.
[[nodiscard]] Result<ConversationRecord> load_writable_conversation(const AppState& state, const Principal& principal,
                                                                    std::string_view organisation_id,
                                                                    std::string_view workspace_id,
                                                                    std::string_view conversation_id);

// Blocking. The turn job enqueued under `turn_key` in the organisation, of either kind.
[[nodiscard]] Result<std::optional<JobRecord>> job_by_turn_key(const AppState& state, std::string_view organisation_id,
                                                               std::string_view turn_key);

// Renews the conversation's run claim for `run_id`; 409 `run_in_progress` when the claim
// is gone or another run's.
[[nodiscard]] Result<void> claim_conversation_run(const AppState& state, const ConversationRecord& conversation,
                                                  std::string_view run_id);

struct TurnInput {
  std::string model;
  std::optional<MessageContext> context;
  std::optional<std::string> turn_key;
  std::optional<std::string> run_id;
  std::optional<std::string> agent;
  std::optional<std::string> in_reply_to;
};
// What a queued entry carries to its turn beside the input.
struct TurnCarry {
  bool shared_sources_only = false;  // true: limited to shared sources without asking the gate
  std::optional<std::string> resume_ask_id;
};

// Enqueues the turn's job (kind by the turn's agent; priority high, one attempt, an
// hour's limit) under the turn key, and answers its id. A failure gives the lease of
// `run_id` back; a store outage answers 503 `unavailable`, any other failure 503
// `agent_unavailable`.
[[nodiscard]] Result<std::string> enqueue_turn_job(const AppState& state, jobs::JobQueue& queue,
                                                   const Principal& principal, const ConversationRecord& conversation,
                                                   const TurnInput& input, const TurnCarry& carry = {});

// Blocking. Stores the post (once: a message already stored under its id is answered as
// it is; one of another author's under that id is 409 `conflict`) and names an untitled
// conversation after it. Under the run claim of `run_id` when given.
[[nodiscard]] Result<ChatMessage> store_posted_message(const AppState& state, const Principal& principal,
                                                       ConversationRecord& conversation, const std::string& text,
                                                       const SendMessage& body,
                                                       std::span<const TurnAttachment> attachments,
                                                       const std::optional<MessageQuote>& quoted,
                                                       std::span<const std::string> mentions,
                                                       std::optional<std::string_view> run_id,
                                                       std::stop_token stop = {});

struct StartedTurn {
  JobRecord job;                    // the run
  ConversationRecord conversation;  // as it was after the post
  std::uint64_t after = 0;          // the client's position in the run's log
};

// What a post answers: the run that answers it, the message stored without a turn, or,
// when the chat was busy, the queue entry it became (answered 202).
struct SentMessage {
  std::optional<StartedTurn> run;
  std::optional<ChatMessage> stored;
  std::optional<QueuedAnswer> queued;
};

// Blocking. The whole road above; answers the run to stream and the position after
// which to stream it (the `last-event-id` header), or the queue entry of a busy chat.
// `stop` (the request's) ends the road between store retries. A prepared post
// (conversations with people on) gives the post's agent, the routed agents that answer,
// the mentions and the disabled agents.
[[nodiscard]] Result<SentMessage> send_message_and_start_turn(const AppState& state, const Principal& principal,
                                                              std::string_view organisation_id,
                                                              std::string_view workspace_id,
                                                              std::string_view conversation_id, SendMessage body,
                                                              std::optional<std::string_view> last_event_id,
                                                              std::stop_token stop = {},
                                                              const PreparedPost* prepared = nullptr);


// Blocking. The post's whole road. While conversations with people are on, the post is
// prepared first (who may post, who joins, which agents answer): with no agent to
// answer it the message is stored without a turn, otherwise the first routed agent
// answers it; with the gate closed it is send_message_and_start_turn.
[[nodiscard]] Result<SentMessage> post_agent_message(const AppState& state, const Principal& principal,
                                                     std::string_view organisation_id,
                                                     std::string_view workspace_id,
                                                     std::string_view conversation_id, SendMessage body,
                                                     std::optional<std::string_view> last_event_id,
                                                     std::stop_token stop = {});

}  // namespace rux::conversations
