// ConversationStore: the conversations of an organisation, the messages of each
// conversation numbered by the caller's `seq`, and the run claim that says which run
// (one reply of the assistant in progress) holds a conversation.
//
// Messages are only added: the same (seq, id) appended again is harmless, another id at
// a taken seq fails with the conflict "conversation message". The run claim moves
//   none -> held by R (start_run) -> held by R, later `claimed_at` (renew_run) ->
//   none (delete_run with R, or delete_run_if_unchanged with the claim as last read)
// and while R holds it start_run of any other run changes nothing and answers R's
// claim. The store judges no claim by its age: staleness is the caller's decision.
// Only create_conversation records outbox events.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/record_codec.hpp"
#include "base/time.hpp"
#include "core/store/page.hpp"
#include "core/store/store_error.hpp"
#include "proto/outbox_event.hpp"
#include "records/conversation_records.hpp"

namespace rux::store {

// The run that holds a conversation.
struct StoredClaim {
  std::string run_id;
  std::optional<std::string> client_message_id;  // the client's id of the message being answered
  Timestamp claimed_at;                          // taken, or last renewed
  friend bool operator==(const StoredClaim&, const StoredClaim&) = default;
};
// Stored as {"run_id", "client_message_id" (null when absent), "claimed_at"}; other keys
// are skipped when read, and a missing client_message_id reads as absent.
constexpr auto describe(codec::Tag<StoredClaim>) {
  using R = StoredClaim;
  using codec::field;
  return codec::record("StoredClaim", field("run_id", &R::run_id),
                       field("client_message_id", &R::client_message_id).defaulted(),
                       field("claimed_at", &R::claimed_at));
}

// What message_at_seq answers of a message.
struct MessageAtSeq {
  std::string id;
  std::string chat_json;
  friend bool operator==(const MessageAtSeq&, const MessageAtSeq&) = default;
};

// Where a pinned-first page of conversations resumes: after this conversation's place.
struct ConversationListAfter {
  bool pinned = false;
  std::string id;
};

class ConversationStore {
 public:
  virtual ~ConversationStore() = default;

  // Writes the conversation, replacing one with the same id, with its events.
  [[nodiscard]] virtual StoreResult<void> create_conversation(const ConversationRecord& conversation,
                                                              std::span<const OutboxEvent> events) = 0;
  [[nodiscard]] virtual StoreResult<std::optional<ConversationRecord>> get_conversation(
      std::string_view organisation_id, std::string_view id) = 0;
  // The user's conversations in the space, highest id first, before the cursor (an id).
  // Conversations in no space are never listed here.
  [[nodiscard]] virtual StoreResult<Page<ConversationRecord>> list_space_conversations(
      std::string_view organisation_id, std::string_view workspace_id, std::string_view user_id,
      const PageRequest& page) = 0;
  // The user's conversations in the space, pinned ones first, then highest id first,
  // those after `after` when given, at most `limit`. Conversations in no space never.
  [[nodiscard]] virtual StoreResult<std::vector<ConversationRecord>> list_space_conversations_pinned_first(
      std::string_view organisation_id, std::string_view workspace_id, std::string_view user_id,
      const std::optional<ConversationListAfter>& after, std::uint32_t limit) = 0;
  // Every conversation of the user, lowest id first.
  [[nodiscard]] virtual StoreResult<std::vector<ConversationRecord>> list_user_conversations(
      std::string_view organisation_id, std::string_view user_id) = 0;
  // create_conversation without events.
  [[nodiscard]] virtual StoreResult<void> put_conversation(const ConversationRecord& conversation) = 0;
  // Replaces the conversation's reply statistics; a missing conversation is left alone.
  [[nodiscard]] virtual StoreResult<void> set_reply_stats(std::string_view organisation_id,
                                                          std::string_view id, const ReplyStats& stats) = 0;
  // Clears `agent_id` while it is exactly `agent_id` (byte for byte); false otherwise.
  [[nodiscard]] virtual StoreResult<bool> clear_conversation_agent(std::string_view organisation_id,
                                                                   std::string_view id,
                                                                   std::string_view agent_id) = 0;
  [[nodiscard]] virtual StoreResult<void> append_message(std::string_view organisation_id,
                                                         std::string_view conversation_id,
                                                         const StoredMessage& message) = 0;
  // The message with the highest seq.
  [[nodiscard]] virtual StoreResult<std::optional<StoredMessage>> last_message(
      std::string_view organisation_id, std::string_view conversation_id) = 0;
  // Every message, by seq.
  [[nodiscard]] virtual StoreResult<std::vector<StoredMessage>> list_messages(
      std::string_view organisation_id, std::string_view conversation_id) = 0;
  [[nodiscard]] virtual StoreResult<std::optional<MessageAtSeq>> message_at_seq(std::string_view organisation_id,
                                                                              std::string_view conversation_id,
                                                                              std::int64_t seq) = 0;
  // Up to `count` messages, newest first.
  [[nodiscard]] virtual StoreResult<std::vector<StoredMessage>> list_last_messages(
      std::string_view organisation_id, std::string_view conversation_id, std::uint32_t count) = 0;
  // Up to `count` messages, oldest first.
  [[nodiscard]] virtual StoreResult<std::vector<StoredMessage>> list_first_messages(
      std::string_view organisation_id, std::string_view conversation_id, std::uint32_t count) = 0;
  // None when `claim`'s run now holds the conversation (taken now, or held already, its
  // claim unchanged); else the claim of the run that holds it.
  [[nodiscard]] virtual StoreResult<std::optional<StoredClaim>> start_run(std::string_view organisation_id,
                                                                          std::string_view conversation_id,
                                                                          const StoredClaim& claim) = 0;
  // Removes the claim while that run holds it.
  [[nodiscard]] virtual StoreResult<void> delete_run(std::string_view organisation_id,
                                                     std::string_view conversation_id, std::string_view run_id) = 0;
  // Removes the claim while its run and `claimed_at` are those of `read`: a claim renewed
  // or replaced since it was read survives.
  [[nodiscard]] virtual StoreResult<void> delete_run_if_unchanged(std::string_view organisation_id,
                                                                  std::string_view conversation_id,
                                                                  const StoredClaim& read) = 0;
  // Moves the claim's `claimed_at` to now while that run holds it.
  [[nodiscard]] virtual StoreResult<bool> renew_run(std::string_view organisation_id,
                                                    std::string_view conversation_id, std::string_view run_id) = 0;
};

}  // namespace rux::store
