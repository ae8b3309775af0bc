// ChatMirrorStore: the bookkeeping of the two-way mirror between conversations and
// Slack or Teams threads, and of the placeholder authors that stand for platform users
// who wrote in a mirrored channel without a linked person.
//
// - mirrored messages, keyed by the platform message's key: `platform_at` only moves
//   forward and `deleted` is final;
// - one mirror thread per conversation; deleting it also drops the conversation's
//   mirrored messages, its hidden set and the prompts of the thread's key;
// - the members of a bound platform channel, the platform messages a conversation hides,
//   and the (thread, platform user) pairs that were prompted once;
// - placeholders, the messages indexed under each, the progress of an erasure of those
//   messages, the placeholders of a person, and one expiring lease per conversation for
//   whoever changes its placeholder messages. Placeholder rows, their index, erasure and
//   person links are independent: nothing cascades from one to another.
//
// Only put_placeholder, clear_placeholder_erasures and delete_placeholder record events.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.hpp"
#include "core/store/duration.hpp"
#include "core/store/store_error.hpp"
#include "proto/outbox_event.hpp"
#include "records/chat_mirror_records.hpp"
#include "records/chat_queue_records.hpp"

namespace rux::store {

// The answer of update_mirror_message.
enum class MirrorUpdateOutcome {
  Updated,         // the change was applied
  Stale,           // not a deletion, and not later than the last change applied
  AlreadyDeleted,  // the message was deleted before; nothing changes any more
  NotFound,        // no message under the key
};

// How far the erasure of a placeholder's messages has got: the name that stands in for
// the erased author, and how many messages were erased so far (the caller sums it).
struct PlaceholderErasure {
  std::string pseudonym;
  std::uint32_t erased = 0;
  friend bool operator==(const PlaceholderErasure&, const PlaceholderErasure&) = default;
};

// A message of a conversation: (conversation_id, message_id).
struct ConversationMessageRef {
  std::string conversation_id;
  std::string message_id;
  friend auto operator<=>(const ConversationMessageRef&, const ConversationMessageRef&) = default;
};

// A message of a conversation written under a placeholder: (placeholder_id, message_id).
struct PlaceholderMessageRef {
  std::string placeholder_id;
  std::string message_id;
  friend auto operator<=>(const PlaceholderMessageRef&, const PlaceholderMessageRef&) = default;
};

class ChatMirrorStore {
 public:
  virtual ~ChatMirrorStore() = default;

  // Mirrored messages and threads.
  [[nodiscard]] virtual StoreResult<void> put_mirror_message(const MirrorMessageRecord& record) = 0;
  // Keyed by (organisation, platform message key): one organisation's row never
  // replaces or answers for another's under the same platform key.
  [[nodiscard]] virtual StoreResult<std::optional<MirrorMessageRecord>> get_mirror_message(
      std::string_view organisation_id, std::string_view platform_message_key) = 0;
  // One of the records of that conversation message; which one, when several platform
  // messages point at it, is not fixed.
  [[nodiscard]] virtual StoreResult<std::optional<MirrorMessageRecord>> find_mirror_message(
      std::string_view organisation_id, std::string_view conversation_id, std::string_view message_id) = 0;
  // A deletion marks the message deleted and keeps the later of the two times; any other
  // change applies only when `at` is strictly later than the stored time.
  [[nodiscard]] virtual StoreResult<MirrorUpdateOutcome> update_mirror_message(std::string_view organisation_id,
                                                                               std::string_view platform_message_key,
                                                                               Timestamp at, bool deleted) = 0;
  [[nodiscard]] virtual StoreResult<void> put_mirror_thread(const MirrorThreadRecord& record) = 0;
  [[nodiscard]] virtual StoreResult<std::optional<MirrorThreadRecord>> get_mirror_thread(
      std::string_view organisation_id, std::string_view conversation_id) = 0;
  [[nodiscard]] virtual StoreResult<void> delete_mirror_thread(std::string_view organisation_id,
                                                               std::string_view conversation_id) = 0;

  // Members of a bound platform channel.
  [[nodiscard]] virtual StoreResult<void> put_chat_channel_member(const PlatformMemberRecord& record) = 0;
  [[nodiscard]] virtual StoreResult<void> remove_chat_channel_member(std::string_view organisation_id,
                                                                     std::string_view binding_id,
                                                                     std::string_view platform_user_id) = 0;
  [[nodiscard]] virtual StoreResult<std::optional<PlatformMemberRecord>> get_chat_channel_member(
      std::string_view organisation_id, std::string_view binding_id, std::string_view platform_user_id) = 0;
  // By platform_user_id, departed members included.
  [[nodiscard]] virtual StoreResult<std::vector<PlatformMemberRecord>> list_chat_channel_members(
      std::string_view organisation_id, std::string_view binding_id) = 0;
  [[nodiscard]] virtual StoreResult<void> clear_chat_channel_members(std::string_view organisation_id,
                                                                     std::string_view binding_id) = 0;

  // Hidden platform messages and prompts.
  [[nodiscard]] virtual StoreResult<void> hide_mirror_message(std::string_view organisation_id,
                                                              std::string_view conversation_id,
                                                              std::string_view platform_message_key,
                                                              std::string_view platform_user_id) = 0;
  // One per platform message however often hidden; saturates at 4294967295.
  [[nodiscard]] virtual StoreResult<std::uint32_t> count_hidden(std::string_view organisation_id,
                                                                std::string_view conversation_id) = 0;
  // True the first time for the (thread, platform user) pair of the organisation.
  [[nodiscard]] virtual StoreResult<bool> record_prompt(std::string_view organisation_id, std::string_view thread_key,
                                                        std::string_view platform_user_id) = 0;

  // Placeholders.
  [[nodiscard]] virtual StoreResult<void> put_placeholder(const PlaceholderRecord& record,
                                                          std::span<const OutboxEvent> events) = 0;
  [[nodiscard]] virtual StoreResult<std::optional<PlaceholderRecord>> get_placeholder(
      std::string_view organisation_id, std::string_view placeholder_id) = 0;
  // Indexes the message under the placeholder at the current time (again: a new time).
  [[nodiscard]] virtual StoreResult<void> index_placeholder_message(std::string_view organisation_id,
                                                                    std::string_view placeholder_id,
                                                                    const ConversationMessageRef& message) = 0;
  [[nodiscard]] virtual StoreResult<void> unindex_placeholder_message(std::string_view organisation_id,
                                                                      std::string_view placeholder_id,
                                                                      const ConversationMessageRef& message) = 0;
  // Stores `erasure` unless one is stored; answers the stored one, so the first
  // pseudonym stays for every later call.
  [[nodiscard]] virtual StoreResult<PlaceholderErasure> start_placeholder_erasure(
      std::string_view organisation_id, std::string_view placeholder_id, const PlaceholderErasure& erasure) = 0;
  // One batch of an erasure: unindexes the messages and stores the progress, in one step.
  [[nodiscard]] virtual StoreResult<void> unindex_and_erase(std::string_view organisation_id,
                                                            std::string_view placeholder_id,
                                                            const PlaceholderErasure& erasure,
                                                            std::span<const ConversationMessageRef> messages) = 0;
  [[nodiscard]] virtual StoreResult<std::optional<PlaceholderErasure>> get_placeholder_erasure(
      std::string_view organisation_id, std::string_view placeholder_id) = 0;
  [[nodiscard]] virtual StoreResult<void> clear_placeholder_erasures(std::string_view organisation_id,
                                                                     std::string_view placeholder_id,
                                                                     std::span<const OutboxEvent> events) = 0;
  // By conversation, then message.
  [[nodiscard]] virtual StoreResult<std::vector<ConversationMessageRef>> list_placeholder_messages(
      std::string_view organisation_id, std::string_view placeholder_id) = 0;
  [[nodiscard]] virtual StoreResult<std::optional<Timestamp>> placeholder_message_indexed_at(
      std::string_view organisation_id, std::string_view placeholder_id, const ConversationMessageRef& message) = 0;
  // Which placeholder wrote which message of the conversation, by placeholder, then message.
  [[nodiscard]] virtual StoreResult<std::vector<PlaceholderMessageRef>> list_conversation_placeholders(
      std::string_view organisation_id, std::string_view conversation_id) = 0;
  [[nodiscard]] virtual StoreResult<void> delete_placeholder(std::string_view organisation_id,
                                                             std::string_view placeholder_id,
                                                             std::span<const OutboxEvent> events) = 0;

  // The placeholder lease of a conversation. It is live while its expiry is later than
  // now; at the expiry itself it has lapsed and the next holder may take it.
  // True when `holder` holds the lease afterwards; false, and nothing changed, while
  // another holder's lease is live.
  [[nodiscard]] virtual StoreResult<bool> acquire_placeholder_lease(std::string_view organisation_id,
                                                                    std::string_view conversation_id,
                                                                    std::string_view holder, Duration ttl) = 0;
  // True when `holder`'s live lease now expires at now plus `ttl`; a lapsed lease is not
  // revived, even for its old holder.
  [[nodiscard]] virtual StoreResult<bool> renew_placeholder_lease(std::string_view organisation_id,
                                                                  std::string_view conversation_id,
                                                                  std::string_view holder, Duration ttl) = 0;
  // Removes the lease when `holder` holds it, live or lapsed.
  [[nodiscard]] virtual StoreResult<void> release_placeholder_lease(std::string_view organisation_id,
                                                                    std::string_view conversation_id,
                                                                    std::string_view holder) = 0;

  // The placeholders of a person.
  [[nodiscard]] virtual StoreResult<void> add_user_placeholder(std::string_view organisation_id,
                                                               std::string_view user_id,
                                                               std::string_view placeholder_id) = 0;
  // In id order.
  [[nodiscard]] virtual StoreResult<std::vector<std::string>> list_user_placeholders(std::string_view organisation_id,
                                                                                     std::string_view user_id) = 0;
  [[nodiscard]] virtual StoreResult<void> remove_user_placeholder(std::string_view organisation_id,
                                                                  std::string_view user_id,
                                                                  std::string_view placeholder_id) = 0;
};

}  // namespace rux::store
