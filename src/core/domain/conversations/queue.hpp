// A conversation's queue: messages that wait while the assistant answers, admitted here
// and started one at a time, in queue order, whenever the conversation is free.
//
//   admission   enqueue_message: the limits (20 per chat; 10 per person while
//               conversations with people are on), a repeated client_message_id and the
//               write are one store transaction, so two posts at once cannot pass a limit
//               together. queue_follow_up_turns puts a message's further agents at the head.
//   start       start_queued_turn: takes the conversation's run slot under a fresh run id
//               (clearing a dead holder, at most twice), then starts the first waiting
//               entry: marks it started, posts it as its author (checked again now: hours
//               may pass between queuing and starting) and enqueues its turn.
//
// A start that cannot post its entry does not stall the queue:
//   invalid_agent, people on   -> an `agent_disabled` notice, the next entry is tried
//   403 or 404, people on      -> the entry is skipped (it stays started), the next tried
//   anything else              -> the entry waits again one version up and the queue
//                                 pauses with `failed`; nothing started, no error
// Only the queue's own store failures, the release gate's and the notice's are errors.
//
// The same start serves every caller: a post into a busy chat, the queue routes'
// resume, and the advance after a run (`deliver_conversation_message`).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"
#include "core/domain/conversations/turn_text.hpp"
#include "records/chat_queue_records.hpp"

namespace rux {
struct AppState;
struct Principal;
struct ConversationRecord;
}  // namespace rux

namespace rux::conversations {

inline constexpr std::size_t kMaxQueuedPerConversation = 20;
inline constexpr std::size_t kMaxQueuedPerPerson = 10;

// What a caller lines up; `queue_or_start` fills `source`, `relay` and
// `shared_sources_only` itself.
struct QueuedInput {
  std::string text;  // trimmed by the caller
  std::vector<TurnAttachment> attachments;
  std::optional<std::string> model;
  std::optional<std::string> agent_id;
  std::optional<MessageContext> context;
  std::optional<std::string> client_message_id;
  QueueSource source = QueueSource::Web;
  std::optional<ChatTarget> relay;
  bool shared_sources_only = false;
  std::vector<std::string> mentions;
  std::optional<std::string> quote;  // the quoted message's id
  std::vector<std::string> turn_agents;
  std::optional<Locale> interface_locale;
  // Set when the message is stored already: its turn answers that message and nothing
  // is stored again.
  std::optional<std::string> follow_up_of;
};

// The entry that started and the run that answers it.
struct StartedEntry {
  std::string entry_id;
  std::string run_id;
  friend bool operator==(const StartedEntry&, const StartedEntry&) = default;
};

struct QueuedAnswer {
  QueuedMessage entry;
  std::optional<StartedEntry> started;  // not necessarily this entry: an older one goes first
};

// 409 `queue_full` "a chat holds at most 20 queued messages".
[[nodiscard]] AppError queue_full_error();

// Blocking. The new waiting entry, or the one already waiting under the input's
// client_message_id (nothing written then, whatever the limits). 409 `queue_full`,
// 409 `queue_full_for_person`; store failures mapped.
[[nodiscard]] Result<QueuedMessageRecord> enqueue_message(const AppState& state, const ConversationRecord& conversation,
                                                          const Principal& principal, QueuedInput input);

// Blocking. One entry at the head of the queue that lets `agents` answer `message_id`
// after the current turn; nothing with no agents.
[[nodiscard]] Result<void> queue_follow_up_turns(const AppState& state, const Principal& principal,
                                                 const ConversationRecord& conversation, std::string_view message_id,
                                                 const std::vector<std::string>& agents);

// Blocking. Admits the message (source by the principal's road, no relay), then starts
// the queue's first entry when the conversation is free. A failure to start leaves the
// admitted entry waiting.
[[nodiscard]] Result<QueuedAnswer> queue_or_start(const AppState& state, const ConversationRecord& conversation,
                                                  const Principal& principal, QueuedInput input);

// Blocking. Starts the first waiting entry when the conversation is free and its queue
// is not paused; none when nothing started.
[[nodiscard]] Result<std::optional<StartedEntry>> start_queued_turn(const AppState& state,
                                                                    std::string_view organisation_id,
                                                                    std::string_view conversation_id);

}  // namespace rux::conversations
