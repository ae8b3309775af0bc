// What a conversation's people do with its queue: line a message up (queueAgentMessage),
// read the queue, edit or remove a waiting message, put the waiting messages in a new
// order and resume a paused queue. Every change writes against what it read: an edit
// against the version the client sent, a reorder against the versions it read, a
// removal against the waiting state; a lost race is 409 `version_conflict` (or, for a
// message that left the queue, `queued_message_started` / 404) and writes nothing.
//
// While conversations with people are on, only a message's author edits or removes it
// (check_queue_owner); reordering and resuming are for everyone who may write here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"
#include "base/record_codec.hpp"
#include "core/domain/conversations/queue.hpp"
#include "core/domain/conversations/send.hpp"
#include "core/domain/conversations/views.hpp"

namespace rux {
struct AppState;
struct Principal;
}  // namespace rux

namespace rux::conversations {

// `SendMessage` without `context`: a queued message is always answered later.
struct QueueMessage {
  std::string text;
  std::vector<std::string> attachments;
  std::optional<std::string> model;
  std::optional<std::string> agent_id;
  std::optional<std::string> client_message_id;
  std::optional<Locale> interface_locale;
  std::optional<QuoteInput> quote;
};
constexpr auto describe(codec::Tag<QueueMessage>) {
  using R = QueueMessage;
  using codec::field;
  return codec::record("QueueMessage", field("text", &R::text), field("attachments", &R::attachments).optional_key(),
                       field("model", &R::model).defaulted(), field("agent_id", &R::agent_id).defaulted(),
                       field("client_message_id", &R::client_message_id).defaulted(),
                       field("interface_locale", &R::interface_locale).defaulted(),
                       field("quote", &R::quote).defaulted())
      .deny_unknown_keys();
}

struct UpdateQueuedMessage {
  std::optional<std::string> text;                      // absent: kept
  std::optional<std::vector<std::string>> attachments;  // absent: kept; empty: removed
  std::int64_t version = 0;                             // the version the edit was made on
};
constexpr auto describe(codec::Tag<UpdateQueuedMessage>) {
  using R = UpdateQueuedMessage;
  using codec::field;
  return codec::record("UpdateQueuedMessage", field("text", &R::text).defaulted(),
                       field("attachments", &R::attachments).defaulted(), field("version", &R::version))
      .deny_unknown_keys();
}

struct ReorderQueue {
  std::vector<std::string> ids;  // every waiting message, in the new order
};
constexpr auto describe(codec::Tag<ReorderQueue>) {
  return codec::record("ReorderQueue", codec::field("ids", &ReorderQueue::ids)).deny_unknown_keys();
}

// 409 `version_conflict` "the queue changed since you read it; reload it and try again".
[[nodiscard]] AppError queue_version_conflict();

// Blocking. The message admitted to the chat's queue, and what started. Its checks are
// those of posting (worker, text, client id, conversation, quote, attachments, agent,
// model); a space agent's message is refused before it is queued when no worker runs
// space agents' turns, so nothing waits for a worker that never comes.
[[nodiscard]] Result<QueuedAnswer> queue_agent_message(const AppState& state, const Principal& principal,
                                                       std::string_view organisation_id, std::string_view workspace_id,
                                                       std::string_view conversation_id, QueueMessage body);

// Blocking. The queue of a conversation the caller may read.
[[nodiscard]] Result<QueueStateView> get_conversation_queue(const AppState& state, const Principal& principal,
                                                            std::string_view workspace_id,
                                                            std::string_view conversation_id);

// Blocking. 404 "queued message not found" when no waiting message has that id.
[[nodiscard]] Result<void> remove_queued_message(const AppState& state, const Principal& principal,
                                                 std::string_view organisation_id, std::string_view workspace_id,
                                                 std::string_view conversation_id, std::string_view id);

// Blocking. The edited message at its new version.
[[nodiscard]] Result<QueuedMessage> update_queued_message(const AppState& state, const Principal& principal,
                                                          std::string_view organisation_id,
                                                          std::string_view workspace_id,
                                                          std::string_view conversation_id, std::string_view id,
                                                          UpdateQueuedMessage body);

// Blocking. The queue in its new order.
[[nodiscard]] Result<QueueStateView> reorder_queue(const AppState& state, const Principal& principal,
                                                   std::string_view organisation_id, std::string_view workspace_id,
                                                   std::string_view conversation_id, ReorderQueue body);

struct ResumedQueue {
  QueueStateView queue;
  std::optional<std::string> run_id;  // the run of the message that started
};

// Blocking. Clears a pause, then starts the first waiting message when the chat is free.
// An error of the start is answered with the pause already cleared.
[[nodiscard]] Result<ResumedQueue> resume_queue(const AppState& state, const Principal& principal,
                                                std::string_view organisation_id, std::string_view workspace_id,
                                                std::string_view conversation_id);

}  // namespace rux::conversations
