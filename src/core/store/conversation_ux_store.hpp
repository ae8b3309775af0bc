// ConversationUxStore: what a conversation keeps beside its message log: the queue of
// messages that wait while a turn runs (and the queue's paused state), the forks of its
// message history, each person's feedback on messages, the conversation's own record,
// and the removal of a conversation with everything kept for it.
//
// A queued message moves
//   waiting (put_queued_message) -> waiting, new content or place (update_queued_message,
//   reorder_queue) -> started (mark_queued_started) | gone (remove_queued_message)
//   started -> waiting again, only by the run that started it (return_started_message)
// and otherwise a started entry never waits again: its id stays taken, unseen by every
// queue read and refused by every other queue write, a put included, until the
// conversation is deleted.
// A caller's stale version, a started entry or a taken id is an answer
// (QueuedMessageOutcome, the flags of put_queued_message and reorder_queue), never an
// error, and such a write commits none of its events.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/store/store_error.hpp"
#include "proto/outbox_event.hpp"
#include "records/chat_queue_records.hpp"
#include "records/conversation_records.hpp"
#include "records/enums.hpp"

namespace rux::store {

// The answer of a single-entry queue write.
enum class QueuedMessageOutcome {
  Applied,         // the write was made
  VersionChanged,  // the waiting entry's version is not the one the caller expected
  NotQueued,       // no waiting entry under that id: never there, removed or started
};

// One item of a new queue order: an entry and the version the caller read.
struct QueueOrderItem {
  std::string id;
  std::int64_t version = 0;
};

// Where an admitted entry goes: after the last waiting entry, or before the first (a
// further agent's turn on a message just posted answers before anything that waits).
enum class QueuePlacement { Last, First };

// What a conversation's queue admits. Entries with `follow_up_of` set are turns on a
// message already posted: they count towards neither limit and are always admitted.
struct QueueLimits {
  std::size_t per_conversation = 0;
  std::optional<std::size_t> per_author;  // none: no limit per author
};

enum class QueueAdmission {
  Added,       // written, with its events
  Repeat,      // an entry waits under the same client_message_id: nothing written
  QueueFull,   // `per_conversation` entries wait already
  AuthorFull,  // `per_author` entries of the same author wait already
};
struct QueueAdmissionOutcome {
  QueueAdmission admission = QueueAdmission::Added;
  QueuedMessageRecord entry;  // Added: as stored; Repeat: the waiting entry
  std::size_t waiting = 0;    // the waiting entries counted before the write
};

// The waiting entries in queue order and the pause, when paused.
struct QueueState {
  std::vector<QueuedMessageRecord> entries;
  std::optional<QueuePauseReason> paused;
};

// One switch of a conversation's forks, applied in this order: messages removed, then
// written (a written message replaces the one at its seq), forks removed, forks written.
struct ForkChanges {
  std::vector<std::int64_t> removed_message_seqs;
  std::vector<StoredMessage> written_messages;
  std::vector<std::pair<std::int64_t, std::int32_t>> removed_forks;  // (fork_seq, variant)
  std::vector<ForkRecord> written_forks;
};

// A conversation as the space's list of every conversation shows it.
struct ConversationSummary {
  std::string id;
  std::string title;
  bool pinned = false;
  friend bool operator==(const ConversationSummary&, const ConversationSummary&) = default;
};

class ConversationUxStore {
 public:
  virtual ~ConversationUxStore() = default;

  // The waiting entries by position, ties by id (bytes); a paused queue may be empty.
  [[nodiscard]] virtual StoreResult<QueueState> list_queue(std::string_view organisation_id,
                                                           std::string_view conversation_id) = 0;
  // Stores a new entry waiting. False, with nothing written, when its id is taken by an
  // entry waiting or started: putting a started entry anew would give it a second turn.
  [[nodiscard]] virtual StoreResult<bool> put_queued_message(const QueuedMessageRecord& record,
                                                             std::span<const OutboxEvent> events) = 0;
  // Admits `record` as a new waiting entry, judged against the queue as it stands in the
  // same transaction (so two admissions at once cannot pass a limit together): a waiting
  // entry with the same client_message_id is answered instead, then the limits apply,
  // then the record is stored with its `position` set by `placement`.
  [[nodiscard]] virtual StoreResult<QueueAdmissionOutcome> admit_queued_message(
      const QueuedMessageRecord& record, QueuePlacement placement, const QueueLimits& limits,
      std::span<const OutboxEvent> events) = 0;
  // Puts an entry that `run_id` started back into the queue as `record` (the caller
  // raises its version), when that run's start gave up on it. False, with nothing
  // written, when the entry is not started by that run.
  [[nodiscard]] virtual StoreResult<bool> return_started_message(const QueuedMessageRecord& record,
                                                                 std::string_view run_id) = 0;
  // Replaces the waiting entry while its stored version is `expected_version`; the
  // record is stored as passed (the caller sets the version it wants).
  [[nodiscard]] virtual StoreResult<QueuedMessageOutcome> update_queued_message(
      const QueuedMessageRecord& record, std::int64_t expected_version, std::span<const OutboxEvent> events) = 0;
  // Applied or NotQueued.
  [[nodiscard]] virtual StoreResult<QueuedMessageOutcome> remove_queued_message(
      std::string_view organisation_id, std::string_view conversation_id, std::string_view id,
      std::span<const OutboxEvent> events) = 0;
  // All or nothing: true, and nothing written, when any item names no waiting entry at
  // its version; otherwise the item at index i gets position i and its version plus 1,
  // and the answer is false. Entries the order does not name keep their places.
  [[nodiscard]] virtual StoreResult<bool> reorder_queue(std::string_view organisation_id,
                                                        std::string_view conversation_id,
                                                        std::span<const QueueOrderItem> order,
                                                        std::span<const OutboxEvent> events) = 0;
  // Marks the entry, as the caller read it, started by `run_id`. The same run asking
  // again is Applied without writing anything; another run's entry is NotQueued.
  [[nodiscard]] virtual StoreResult<QueuedMessageOutcome> mark_queued_started(
      const QueuedMessageRecord& record, std::string_view run_id, std::span<const OutboxEvent> events) = 0;
  // Pauses with a reason, or resumes with none.
  [[nodiscard]] virtual StoreResult<void> set_queue_paused(std::string_view organisation_id,
                                                           std::string_view conversation_id,
                                                           std::optional<QueuePauseReason> reason,
                                                           std::span<const OutboxEvent> events) = 0;
  // By fork_seq, then variant.
  [[nodiscard]] virtual StoreResult<std::vector<ForkRecord>> list_forks(std::string_view organisation_id,
                                                                        std::string_view conversation_id) = 0;
  [[nodiscard]] virtual StoreResult<void> apply_fork_changes(std::string_view organisation_id,
                                                             std::string_view conversation_id,
                                                             const ForkChanges& changes,
                                                             std::span<const OutboxEvent> events) = 0;
  // That person's ratings in the conversation; callers rely on no order.
  [[nodiscard]] virtual StoreResult<std::vector<FeedbackRecord>> list_feedback(std::string_view organisation_id,
                                                                               std::string_view conversation_id,
                                                                               std::string_view user_id) = 0;
  // One rating per (message, person): a second replaces the first.
  [[nodiscard]] virtual StoreResult<void> put_feedback(std::string_view organisation_id,
                                                       std::string_view conversation_id,
                                                       const FeedbackRecord& record,
                                                       std::span<const OutboxEvent> events) = 0;
  [[nodiscard]] virtual StoreResult<void> delete_feedback(std::string_view organisation_id,
                                                          std::string_view conversation_id,
                                                          std::string_view message_id, std::string_view user_id,
                                                          std::span<const OutboxEvent> events) = 0;
  // Writes the conversation, replacing one with the same id.
  [[nodiscard]] virtual StoreResult<void> save_conversation(const ConversationRecord& record,
                                                            std::span<const OutboxEvent> events) = 0;
  // The person's conversations in the space, of every status; never those in no space.
  [[nodiscard]] virtual StoreResult<std::vector<ConversationSummary>> list_space_conversations_all(
      std::string_view organisation_id, std::string_view workspace_id, std::string_view user_id) = 0;
  // Removes the conversation (named by its organisation_id and id), its messages, run
  // claim, queue (started entries too), pause, forks and feedback. Its people are
  // removed elsewhere.
  [[nodiscard]] virtual StoreResult<void> delete_conversation(const ConversationRecord& conversation,
                                                              std::span<const OutboxEvent> events) = 0;
};

}  // namespace rux::store
