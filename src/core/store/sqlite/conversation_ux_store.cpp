// ConversationUxStore over SQLite:
//   conversation_queue        (organisation_id, conversation_id, id -> started_run_id, body)
//   conversation_queue_state  (organisation_id, conversation_id -> paused_reason)
//   conversation_forks        (organisation_id, conversation_id, fork_seq, variant -> body)
//   conversation_feedback     (organisation_id, conversation_id, message_id, user_id -> body)
// and, beside them, the conversation store's `conversations`, `conversation_messages`
// and `conversation_runs`.
//
// Whether an entry has started lives only in `started_run_id`, never in the body, so a
// start rewrites one column and a waiting entry's body is rewritten only by an edit or a
// reorder. The queue's order lives in the bodies (position, then id) and is sorted here.
//
// Each compare-then-write (an edit, a reorder, a start, a put under a new id) reads and
// writes inside one BEGIN IMMEDIATE transaction. A write that loses its race answers so
// and commits empty: its events go through Tx::commit_effects only once it writes.
#include <cstddef>
#include <utility>

#include "base/record_codec_impl.hpp"
#include "core/store/conversation_ux_store.hpp"
#include "core/store/queue_rules.hpp"
#include "core/store/sqlite/conversation_rows.hpp"
#include "core/store/sqlite/sqlite_store.hpp"
#include "core/store/sqlite/sqlite_stores.hpp"

namespace rux::store::sqlite {

namespace {

// --- the queue ----------------------------------------------------------------------------

constexpr Query<QueuedMessageRecord, 2> kWaitingEntries{
    "a queued message",
    "SELECT body FROM conversation_queue "
    "WHERE organisation_id = ?1 AND conversation_id = ?2 AND started_run_id IS NULL"};
// Outer none: no row; inner none: the entry waits.
constexpr Query<std::optional<std::string>, 3> kEntryStartedRun{
    "SELECT started_run_id FROM conversation_queue WHERE organisation_id = ?1 AND conversation_id = ?2 AND id = ?3"};
constexpr Query<QueuedMessageRecord, 3> kEntry{
    "a queued message",
    "SELECT body FROM conversation_queue WHERE organisation_id = ?1 AND conversation_id = ?2 AND id = ?3"};
// A taken id, waiting or started, is left as it is: putting a started entry anew would
// hand its message to a second turn.
constexpr Sql<4> kInsertEntry{
    "INSERT INTO conversation_queue (organisation_id, conversation_id, id, started_run_id, body) "
    "VALUES (?1, ?2, ?3, NULL, ?4) ON CONFLICT (organisation_id, conversation_id, id) DO NOTHING"};
constexpr Sql<4> kRewriteWaitingEntry{
    "UPDATE conversation_queue SET body = ?4 "
    "WHERE organisation_id = ?1 AND conversation_id = ?2 AND id = ?3 AND started_run_id IS NULL"};
constexpr Sql<5> kReturnStartedEntry{
    "UPDATE conversation_queue SET started_run_id = NULL, body = ?5 "
    "WHERE organisation_id = ?1 AND conversation_id = ?2 AND id = ?3 AND started_run_id = ?4"};
constexpr Sql<3> kDeleteWaitingEntry{
    "DELETE FROM conversation_queue "
    "WHERE organisation_id = ?1 AND conversation_id = ?2 AND id = ?3 AND started_run_id IS NULL"};
constexpr Sql<4> kStartEntry{
    "UPDATE conversation_queue SET started_run_id = ?4 "
    "WHERE organisation_id = ?1 AND conversation_id = ?2 AND id = ?3"};

constexpr Query<std::string, 2> kPauseReason{
    "SELECT paused_reason FROM conversation_queue_state WHERE organisation_id = ?1 AND conversation_id = ?2"};
constexpr Sql<3> kPutPause{
    "INSERT OR REPLACE INTO conversation_queue_state (organisation_id, conversation_id, paused_reason) "
    "VALUES (?1, ?2, ?3)"};
constexpr Sql<2> kDeletePause{
    "DELETE FROM conversation_queue_state WHERE organisation_id = ?1 AND conversation_id = ?2"};

// --- forks, feedback, conversations ---------------------------------------------------------

constexpr Query<ForkRecord, 2> kForks{
    "a fork",
    "SELECT body FROM conversation_forks WHERE organisation_id = ?1 AND conversation_id = ?2 "
    "ORDER BY fork_seq, variant"};
constexpr Sql<3> kDeleteMessage{
    "DELETE FROM conversation_messages WHERE organisation_id = ?1 AND conversation_id = ?2 AND seq = ?3"};
constexpr Sql<5> kPutMessage{
    "INSERT OR REPLACE INTO conversation_messages (organisation_id, conversation_id, seq, id, body) "
    "VALUES (?1, ?2, ?3, ?4, ?5)"};
constexpr Sql<4> kDeleteFork{
    "DELETE FROM conversation_forks "
    "WHERE organisation_id = ?1 AND conversation_id = ?2 AND fork_seq = ?3 AND variant = ?4"};
constexpr Sql<5> kPutFork{
    "INSERT OR REPLACE INTO conversation_forks (organisation_id, conversation_id, fork_seq, variant, body) "
    "VALUES (?1, ?2, ?3, ?4, ?5)"};

constexpr Query<FeedbackRecord, 3> kUserFeedback{
    "a rating",
    "SELECT body FROM conversation_feedback WHERE organisation_id = ?1 AND conversation_id = ?2 AND user_id = ?3"};
constexpr Sql<5> kPutFeedback{
    "INSERT OR REPLACE INTO conversation_feedback (organisation_id, conversation_id, message_id, user_id, body) "
    "VALUES (?1, ?2, ?3, ?4, ?5)"};
constexpr Sql<4> kDeleteFeedback{
    "DELETE FROM conversation_feedback "
    "WHERE organisation_id = ?1 AND conversation_id = ?2 AND message_id = ?3 AND user_id = ?4"};

constexpr Query<ConversationRecord, 3> kSpaceConversationsAll{
    "a conversation",
    "SELECT body FROM conversations WHERE organisation_id = ?1 AND user_id = ?2 AND workspace_id = ?3"};

constexpr Sql<2> kDeleteConversation{"DELETE FROM conversations WHERE organisation_id = ?1 AND id = ?2"};
// Everything else kept for a conversation, started queue entries included.
constexpr Sql<2> kDeleteMessages{
    "DELETE FROM conversation_messages WHERE organisation_id = ?1 AND conversation_id = ?2"};
constexpr Sql<2> kDeleteRunClaim{"DELETE FROM conversation_runs WHERE organisation_id = ?1 AND conversation_id = ?2"};
constexpr Sql<2> kDeleteQueue{"DELETE FROM conversation_queue WHERE organisation_id = ?1 AND conversation_id = ?2"};
constexpr Sql<2> kDeleteForks{"DELETE FROM conversation_forks WHERE organisation_id = ?1 AND conversation_id = ?2"};
constexpr Sql<2> kDeleteAllFeedback{
    "DELETE FROM conversation_feedback WHERE organisation_id = ?1 AND conversation_id = ?2"};
constexpr const Sql<2>* kConversationTables[] = {&kDeleteMessages, &kDeleteRunClaim, &kDeleteQueue,
                                                 &kDeletePause,    &kDeleteForks,    &kDeleteAllFeedback};

// The entry under its key as the queue rules judge it. A started entry's body is not
// read: no rule looks past its run id.
StoreResult<std::optional<StoredQueueEntry>> load_entry(Read& r, std::string_view organisation_id,
                                                        std::string_view conversation_id, std::string_view id) {
  auto started = r.one(kEntryStartedRun, organisation_id, conversation_id, id);
  if (!started) return std::unexpected(std::move(started.error()));
  if (!*started) return std::nullopt;
  if (**started) return StoredQueueEntry{QueuedMessageRecord{}, std::move(**started)};
  auto record = r.one(kEntry, organisation_id, conversation_id, id);
  if (!record) return std::unexpected(std::move(record.error()));
  if (!*record) return std::nullopt;
  return StoredQueueEntry{std::move(**record), std::nullopt};
}

StoreResult<void> rewrite_waiting_entry(Tx& tx, const QueuedMessageRecord& record) {
  return without_count(
      tx.run(kRewriteWaitingEntry, record.organisation_id, record.conversation_id, record.id, write_record(record)));
}

// The stored pause: none without a row, and none for text that is not a reason's JSON
// form (a bare word, a name no reason has), which reads as not paused rather than failing.
std::optional<QueuePauseReason> pause_of(const std::optional<std::string>& stored) {
  if (!stored) return std::nullopt;
  auto reason = read_record<QueuePauseReason>(*stored);
  if (!reason) return std::nullopt;
  return *reason;
}

// A write's answer once it has written: its events, then the answer.
template <class T>
StoreResult<T> with_effects(Tx& tx, std::span<const OutboxEvent> events, T answer) {
  if (auto recorded = tx.commit_effects(events); !recorded) return std::unexpected(std::move(recorded.error()));
  return answer;
}

class SqliteConversationUxStore final : public SqliteBacked<ConversationUxStore> {
 public:
  using SqliteBacked::SqliteBacked;

  StoreResult<QueueState> list_queue(std::string_view organisation_id, std::string_view conversation_id) override {
    return db().read([&](Read& r) -> StoreResult<QueueState> {
      auto entries = r.all(kWaitingEntries, organisation_id, conversation_id);
      if (!entries) return std::unexpected(std::move(entries.error()));
      auto paused = r.one(kPauseReason, organisation_id, conversation_id);
      if (!paused) return std::unexpected(std::move(paused.error()));
      QueueState out{std::move(*entries), pause_of(*paused)};
      order_waiting_entries(out.entries);
      return out;
    });
  }

  StoreResult<bool> put_queued_message(const QueuedMessageRecord& record,
                                       std::span<const OutboxEvent> events) override {
    return db().write([&](Tx& tx) -> StoreResult<bool> {
      auto inserted =
          tx.run(kInsertEntry, record.organisation_id, record.conversation_id, record.id, write_record(record));
      if (!inserted) return std::unexpected(std::move(inserted.error()));
      if (*inserted == 0) return false;
      return with_effects(tx, events, true);
    });
  }

  StoreResult<QueueAdmissionOutcome> admit_queued_message(const QueuedMessageRecord& record,
                                                          QueuePlacement placement, const QueueLimits& limits,
                                                          std::span<const OutboxEvent> events) override {
    return db().write([&](Tx& tx) -> StoreResult<QueueAdmissionOutcome> {
      auto waiting = tx.all(kWaitingEntries, record.organisation_id, record.conversation_id);
      if (!waiting) return std::unexpected(std::move(waiting.error()));
      order_waiting_entries(*waiting);
      QueueAdmissionOutcome out = judge_queue_admission(*waiting, record, placement, limits);
      if (out.admission != QueueAdmission::Added) return out;
      auto inserted = tx.run(kInsertEntry, out.entry.organisation_id, out.entry.conversation_id, out.entry.id,
                             write_record(out.entry));
      if (!inserted) return std::unexpected(std::move(inserted.error()));
      if (*inserted == 0) return std::unexpected(StoreError::conflict("conversation_queue"));
      return with_effects(tx, events, std::move(out));
    });
  }

  StoreResult<bool> return_started_message(const QueuedMessageRecord& record, std::string_view run_id) override {
    return db().write([&](Tx& tx) -> StoreResult<bool> {
      auto returned = tx.run(kReturnStartedEntry, record.organisation_id, record.conversation_id, record.id, run_id,
                             write_record(record));
      if (!returned) return std::unexpected(std::move(returned.error()));
      return *returned > 0;
    });
  }

  StoreResult<QueuedMessageOutcome> update_queued_message(const QueuedMessageRecord& record,
                                                          std::int64_t expected_version,
                                                          std::span<const OutboxEvent> events) override {
    return db().write([&](Tx& tx) -> StoreResult<QueuedMessageOutcome> {
      auto stored = load_entry(tx, record.organisation_id, record.conversation_id, record.id);
      if (!stored) return std::unexpected(std::move(stored.error()));
      const QueuedMessageOutcome outcome = judge_queue_edit(stored->has_value() ? &**stored : nullptr, expected_version);
      if (outcome != QueuedMessageOutcome::Applied) return outcome;
      if (auto written = rewrite_waiting_entry(tx, record); !written) return std::unexpected(std::move(written.error()));
      return with_effects(tx, events, outcome);
    });
  }

  StoreResult<QueuedMessageOutcome> remove_queued_message(std::string_view organisation_id,
                                                          std::string_view conversation_id, std::string_view id,
                                                          std::span<const OutboxEvent> events) override {
    return db().write([&](Tx& tx) -> StoreResult<QueuedMessageOutcome> {
      auto removed = tx.run(kDeleteWaitingEntry, organisation_id, conversation_id, id);
      if (!removed) return std::unexpected(std::move(removed.error()));
      if (*removed == 0) return QueuedMessageOutcome::NotQueued;
      return with_effects(tx, events, QueuedMessageOutcome::Applied);
    });
  }

  StoreResult<bool> reorder_queue(std::string_view organisation_id, std::string_view conversation_id,
                                  std::span<const QueueOrderItem> order,
                                  std::span<const OutboxEvent> events) override {
    return db().write([&](Tx& tx) -> StoreResult<bool> {
      // Every item is checked before any is written. Each is renumbered from the record
      // it was checked at, so an entry named twice ends at its last index, one version up.
      std::vector<QueuedMessageRecord> named;
      named.reserve(order.size());
      for (const QueueOrderItem& item : order) {
        auto stored = load_entry(tx, organisation_id, conversation_id, item.id);
        if (!stored) return std::unexpected(std::move(stored.error()));
        if (judge_queue_edit(stored->has_value() ? &**stored : nullptr, item.version) != QueuedMessageOutcome::Applied)
          return true;
        named.push_back(std::move((*stored)->record));
      }
      for (std::size_t i = 0; i < named.size(); ++i) {
        renumber_queue_entry(named[i], i);
        if (auto written = rewrite_waiting_entry(tx, named[i]); !written)
          return std::unexpected(std::move(written.error()));
      }
      return with_effects(tx, events, false);
    });
  }

  StoreResult<QueuedMessageOutcome> mark_queued_started(const QueuedMessageRecord& record, std::string_view run_id,
                                                        std::span<const OutboxEvent> events) override {
    return db().write([&](Tx& tx) -> StoreResult<QueuedMessageOutcome> {
      auto stored = load_entry(tx, record.organisation_id, record.conversation_id, record.id);
      if (!stored) return std::unexpected(std::move(stored.error()));
      const StartVerdict verdict = judge_queue_start(stored->has_value() ? &**stored : nullptr, record, run_id);
      if (!verdict.write) return verdict.outcome;
      if (auto started = tx.run(kStartEntry, record.organisation_id, record.conversation_id, record.id, run_id);
          !started)
        return std::unexpected(std::move(started.error()));
      return with_effects(tx, events, verdict.outcome);
    });
  }

  StoreResult<void> set_queue_paused(std::string_view organisation_id, std::string_view conversation_id,
                                     std::optional<QueuePauseReason> reason,
                                     std::span<const OutboxEvent> events) override {
    return db().write(events, [&](Tx& tx) {
      if (!reason) return without_count(tx.run(kDeletePause, organisation_id, conversation_id));
      return without_count(tx.run(kPutPause, organisation_id, conversation_id, write_record(*reason)));
    });
  }

  StoreResult<std::vector<ForkRecord>> list_forks(std::string_view organisation_id,
                                                  std::string_view conversation_id) override {
    return db().read([&](Read& r) { return r.all(kForks, organisation_id, conversation_id); });
  }

  StoreResult<void> apply_fork_changes(std::string_view organisation_id, std::string_view conversation_id,
                                       const ForkChanges& changes, std::span<const OutboxEvent> events) override {
    return db().write(events, [&](Tx& tx) -> StoreResult<void> {
      // Removals before writes, so a seq removed and written again ends with the new row.
      for (const std::int64_t seq : changes.removed_message_seqs)
        if (auto done = tx.run(kDeleteMessage, organisation_id, conversation_id, seq); !done)
          return std::unexpected(std::move(done.error()));
      for (const StoredMessage& m : changes.written_messages)
        if (auto done = tx.run(kPutMessage, organisation_id, conversation_id, m.seq, m.id, encode_stored_message(m));
            !done)
          return std::unexpected(std::move(done.error()));
      for (const auto& [fork_seq, variant] : changes.removed_forks)
        if (auto done = tx.run(kDeleteFork, organisation_id, conversation_id, fork_seq, variant); !done)
          return std::unexpected(std::move(done.error()));
      for (const ForkRecord& f : changes.written_forks)
        if (auto done = tx.run(kPutFork, organisation_id, conversation_id, f.fork_seq, f.variant, write_record(f));
            !done)
          return std::unexpected(std::move(done.error()));
      return {};
    });
  }

  StoreResult<std::vector<FeedbackRecord>> list_feedback(std::string_view organisation_id,
                                                         std::string_view conversation_id,
                                                         std::string_view user_id) override {
    return db().read([&](Read& r) { return r.all(kUserFeedback, organisation_id, conversation_id, user_id); });
  }

  StoreResult<void> put_feedback(std::string_view organisation_id, std::string_view conversation_id,
                                 const FeedbackRecord& record, std::span<const OutboxEvent> events) override {
    return db().write(events, [&](Tx& tx) {
      return without_count(tx.run(kPutFeedback, organisation_id, conversation_id, record.message_id, record.user_id,
                                  write_record(record)));
    });
  }

  StoreResult<void> delete_feedback(std::string_view organisation_id, std::string_view conversation_id,
                                    std::string_view message_id, std::string_view user_id,
                                    std::span<const OutboxEvent> events) override {
    return db().write(events, [&](Tx& tx) {
      return without_count(tx.run(kDeleteFeedback, organisation_id, conversation_id, message_id, user_id));
    });
  }

  StoreResult<void> save_conversation(const ConversationRecord& record, std::span<const OutboxEvent> events) override {
    return db().write(events, [&](Tx& tx) { return write_conversation_row(tx, record); });
  }

  StoreResult<std::vector<ConversationSummary>> list_space_conversations_all(std::string_view organisation_id,
                                                                             std::string_view workspace_id,
                                                                             std::string_view user_id) override {
    auto conversations = db().read(
        [&](Read& r) { return query_conversations(r, kSpaceConversationsAll, organisation_id, user_id, workspace_id); });
    if (!conversations) return std::unexpected(std::move(conversations.error()));
    std::vector<ConversationSummary> out;
    out.reserve(conversations->size());
    for (ConversationRecord& c : *conversations) out.push_back({std::move(c.id), std::move(c.title), c.pinned});
    return out;
  }

  StoreResult<void> delete_conversation(const ConversationRecord& conversation,
                                        std::span<const OutboxEvent> events) override {
    const std::string_view org = conversation.organisation_id, id = conversation.id;
    return db().write(events, [&](Tx& tx) -> StoreResult<void> {
      if (auto done = tx.run(kDeleteConversation, org, id); !done) return std::unexpected(std::move(done.error()));
      for (const Sql<2>* table : kConversationTables)
        if (auto done = tx.run(*table, org, id); !done) return std::unexpected(std::move(done.error()));
      return {};
    });
  }
};

}  // namespace

std::shared_ptr<ConversationUxStore> make_conversation_ux_store(std::shared_ptr<SqliteStore> store) {
  return std::make_shared<SqliteConversationUxStore>(std::move(store));
}

}  // namespace rux::store::sqlite
