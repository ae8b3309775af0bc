// The conversation queue, forks and feedback in memory (queue_tables.hpp), with the
// conversation store's tables for the conversation's record, messages and run claim.
//
// Each compare-then-write (an edit, a reorder, the start of an entry) reads and writes
// in one critical section, so an edit and the start of the same entry, or two reorders,
// see one winner. A reorder checks every item before it changes any.
#include <algorithm>
#include <utility>

#include "core/store/conversation_ux_store.hpp"
#include "core/store/memory/conversation_tables.hpp"
#include "core/store/memory/memory_stores.hpp"
#include "core/store/memory/queue_tables.hpp"
#include "core/store/queue_rules.hpp"

namespace rux::store::memory {

namespace {

using Queue = KeyedTable<3, StoredQueueEntry>;

StoredQueueEntry* entry_of(QueueTables& t, const QueuedMessageRecord& r) {
  return t.conversation_queue.find_mutable({r.organisation_id, r.conversation_id, r.id});
}

class MemoryConversationUxStore final : public MemoryBacked<ConversationUxStore> {
 public:
  using MemoryBacked::MemoryBacked;

  StoreResult<QueueState> list_queue(std::string_view organisation_id, std::string_view conversation_id) override {
    return mem().run([&](MemoryState& state) -> StoreResult<QueueState> {
      auto& t = state.tables<QueueTables>();
      QueueState out;
      t.conversation_queue.for_each(Queue::Prefix<2>{organisation_id, conversation_id},
                                    [&](const auto&, const StoredQueueEntry& e) {
                                      if (!e.started_run_id) out.entries.push_back(e.record);
                                    });
      order_waiting_entries(out.entries);
      out.paused = t.conversation_queue_state.find({organisation_id, conversation_id});
      return out;
    });
  }

  StoreResult<bool> put_queued_message(const QueuedMessageRecord& record,
                                       std::span<const OutboxEvent> events) override {
    return mem().run([&](MemoryState& state) -> StoreResult<bool> {
      auto& queue = state.tables<QueueTables>().conversation_queue;
      const Queue::KeyView key{record.organisation_id, record.conversation_id, record.id};
      if (queue.contains(key)) return false;  // waiting or started: the id is taken
      queue.put(key, StoredQueueEntry{record, std::nullopt});
      MemoryStore::commit_effects(state, events);
      return true;
    });
  }

  StoreResult<QueueAdmissionOutcome> admit_queued_message(const QueuedMessageRecord& record,
                                                          QueuePlacement placement, const QueueLimits& limits,
                                                          std::span<const OutboxEvent> events) override {
    return mem().run([&](MemoryState& state) -> StoreResult<QueueAdmissionOutcome> {
      auto& queue = state.tables<QueueTables>().conversation_queue;
      std::vector<QueuedMessageRecord> waiting;
      queue.for_each(Queue::Prefix<2>{record.organisation_id, record.conversation_id},
                     [&](const auto&, const StoredQueueEntry& e) {
                       if (!e.started_run_id) waiting.push_back(e.record);
                     });
      order_waiting_entries(waiting);
      QueueAdmissionOutcome out = judge_queue_admission(waiting, record, placement, limits);
      if (out.admission != QueueAdmission::Added) return out;
      const Queue::KeyView key{record.organisation_id, record.conversation_id, record.id};
      if (queue.contains(key)) return std::unexpected(StoreError::conflict("conversation_queue"));
      queue.put(key, StoredQueueEntry{out.entry, std::nullopt});
      MemoryStore::commit_effects(state, events);
      return out;
    });
  }

  StoreResult<bool> return_started_message(const QueuedMessageRecord& record, std::string_view run_id) override {
    return mem().run([&](MemoryState& state) -> StoreResult<bool> {
      StoredQueueEntry* stored = entry_of(state.tables<QueueTables>(), record);
      if (stored == nullptr || stored->started_run_id != run_id) return false;
      stored->record = record;
      stored->started_run_id.reset();
      return true;
    });
  }

  StoreResult<QueuedMessageOutcome> update_queued_message(const QueuedMessageRecord& record,
                                                          std::int64_t expected_version,
                                                          std::span<const OutboxEvent> events) override {
    return guarded(events, [&](QueueTables& t) {
      StoredQueueEntry* stored = entry_of(t, record);
      const QueuedMessageOutcome outcome = judge_queue_edit(stored, expected_version);
      if (outcome == QueuedMessageOutcome::Applied) stored->record = record;
      return outcome;
    });
  }

  StoreResult<QueuedMessageOutcome> remove_queued_message(std::string_view organisation_id,
                                                          std::string_view conversation_id, std::string_view id,
                                                          std::span<const OutboxEvent> events) override {
    return guarded(events, [&](QueueTables& t) {
      const StoredQueueEntry* stored = t.conversation_queue.find_stored({organisation_id, conversation_id, id});
      if (stored == nullptr || stored->started_run_id) return QueuedMessageOutcome::NotQueued;
      t.conversation_queue.erase({organisation_id, conversation_id, id});
      return QueuedMessageOutcome::Applied;
    });
  }

  StoreResult<bool> reorder_queue(std::string_view organisation_id, std::string_view conversation_id,
                                  std::span<const QueueOrderItem> order,
                                  std::span<const OutboxEvent> events) override {
    return mem().run([&](MemoryState& state) -> StoreResult<bool> {
      auto& t = state.tables<QueueTables>();
      std::vector<StoredQueueEntry*> named;
      named.reserve(order.size());
      for (const QueueOrderItem& item : order) {
        StoredQueueEntry* stored = t.conversation_queue.find_mutable({organisation_id, conversation_id, item.id});
        if (judge_queue_edit(stored, item.version) != QueuedMessageOutcome::Applied) return true;
        named.push_back(stored);
      }
      // Each item is renumbered from the version it was checked at, so an entry named
      // twice ends at its last index and one version up, as with rows written one by one.
      for (std::size_t i = 0; i < named.size(); ++i) {
        named[i]->record.version = order[i].version;
        renumber_queue_entry(named[i]->record, i);
      }
      MemoryStore::commit_effects(state, events);
      return false;
    });
  }

  StoreResult<QueuedMessageOutcome> mark_queued_started(const QueuedMessageRecord& record, std::string_view run_id,
                                                        std::span<const OutboxEvent> events) override {
    return mem().run([&](MemoryState& state) -> StoreResult<QueuedMessageOutcome> {
      StoredQueueEntry* stored = entry_of(state.tables<QueueTables>(), record);
      const StartVerdict verdict = judge_queue_start(stored, record, run_id);
      if (verdict.write) {
        stored->started_run_id = std::string(run_id);
        MemoryStore::commit_effects(state, events);
      }
      return verdict.outcome;
    });
  }

  StoreResult<void> set_queue_paused(std::string_view organisation_id, std::string_view conversation_id,
                                     std::optional<QueuePauseReason> reason,
                                     std::span<const OutboxEvent> events) override {
    return mem().write(events, [&](MemoryState& state) -> StoreResult<void> {
      auto& paused = state.tables<QueueTables>().conversation_queue_state;
      if (reason)
        paused.put({organisation_id, conversation_id}, *reason);
      else
        paused.erase({organisation_id, conversation_id});
      return {};
    });
  }

  StoreResult<std::vector<ForkRecord>> list_forks(std::string_view organisation_id,
                                                  std::string_view conversation_id) override {
    return mem().run([&](MemoryState& state) -> StoreResult<std::vector<ForkRecord>> {
      std::vector<ForkRecord> out;
      if (const auto* forks = state.tables<QueueTables>().conversation_forks.find_stored({organisation_id, conversation_id}))
        for (const auto& [key, fork] : *forks) out.push_back(fork);
      return out;
    });
  }

  StoreResult<void> apply_fork_changes(std::string_view organisation_id, std::string_view conversation_id,
                                       const ForkChanges& changes, std::span<const OutboxEvent> events) override {
    return mem().write(events, [&](MemoryState& state) -> StoreResult<void> {
      auto& messages = state.tables<ConversationTables>().conversation_messages.find_or_insert(
          {organisation_id, conversation_id}, [] { return std::vector<StoredMessage>{}; });
      auto listed = [](const auto& list, std::int64_t seq) {
        return std::find(list.begin(), list.end(), seq) != list.end();
      };
      std::erase_if(messages, [&](const StoredMessage& m) {
        return listed(changes.removed_message_seqs, m.seq) ||
               std::any_of(changes.written_messages.begin(), changes.written_messages.end(),
                           [&](const StoredMessage& w) { return w.seq == m.seq; });
      });
      // Two written messages at one seq: the later one stays, as a row write would.
      for (const StoredMessage& m : changes.written_messages) {
        std::erase_if(messages, [&](const StoredMessage& kept) { return kept.seq == m.seq; });
        messages.push_back(m);
      }
      auto& forks = state.tables<QueueTables>().conversation_forks.find_or_insert(
          {organisation_id, conversation_id}, [] { return std::map<std::pair<std::int64_t, std::int32_t>, ForkRecord>{}; });
      for (const auto& key : changes.removed_forks) forks.erase(key);
      for (const ForkRecord& f : changes.written_forks) forks.insert_or_assign({f.fork_seq, f.variant}, f);
      return {};
    });
  }

  StoreResult<std::vector<FeedbackRecord>> list_feedback(std::string_view organisation_id,
                                                         std::string_view conversation_id,
                                                         std::string_view user_id) override {
    return mem().run([&](MemoryState& state) -> StoreResult<std::vector<FeedbackRecord>> {
      std::vector<FeedbackRecord> out;
      state.tables<QueueTables>().conversation_feedback.for_each(
          KeyedTable<4, FeedbackRecord>::Prefix<2>{organisation_id, conversation_id},
          [&](const auto&, const FeedbackRecord& f) {
            if (f.user_id == user_id) out.push_back(f);
          });
      return out;
    });
  }

  StoreResult<void> put_feedback(std::string_view organisation_id, std::string_view conversation_id,
                                 const FeedbackRecord& record, std::span<const OutboxEvent> events) override {
    return mem().write(events, [&](MemoryState& state) -> StoreResult<void> {
      state.tables<QueueTables>().conversation_feedback.put(
          {organisation_id, conversation_id, record.message_id, record.user_id}, record);
      return {};
    });
  }

  StoreResult<void> delete_feedback(std::string_view organisation_id, std::string_view conversation_id,
                                    std::string_view message_id, std::string_view user_id,
                                    std::span<const OutboxEvent> events) override {
    return mem().write(events, [&](MemoryState& state) -> StoreResult<void> {
      state.tables<QueueTables>().conversation_feedback.erase({organisation_id, conversation_id, message_id, user_id});
      return {};
    });
  }

  StoreResult<void> save_conversation(const ConversationRecord& record, std::span<const OutboxEvent> events) override {
    return mem().write(events, [&](MemoryState& state) -> StoreResult<void> {
      state.tables<ConversationTables>().conversations.put({record.organisation_id, record.id}, record);
      return {};
    });
  }

  StoreResult<std::vector<ConversationSummary>> list_space_conversations_all(std::string_view organisation_id,
                                                                             std::string_view workspace_id,
                                                                             std::string_view user_id) override {
    return mem().run([&](MemoryState& state) -> StoreResult<std::vector<ConversationSummary>> {
      std::vector<ConversationSummary> out;
      state.tables<ConversationTables>().conversations.for_each(
          KeyedTable<2, ConversationRecord>::Prefix<1>{organisation_id}, [&](const auto&, const ConversationRecord& c) {
            if (c.user_id == user_id && c.workspace_id == workspace_id) out.push_back({c.id, c.title, c.pinned});
          });
      return out;
    });
  }

  StoreResult<void> delete_conversation(const ConversationRecord& conversation,
                                        std::span<const OutboxEvent> events) override {
    return mem().write(events, [&](MemoryState& state) -> StoreResult<void> {
      const std::string_view org = conversation.organisation_id, id = conversation.id;
      auto& c = state.tables<ConversationTables>();
      c.conversations.erase({org, id});
      c.conversation_messages.erase({org, id});
      c.conversation_runs.erase({org, id});
      auto& q = state.tables<QueueTables>();
      q.conversation_queue.erase_prefix(Queue::Prefix<2>{org, id});
      q.conversation_queue_state.erase({org, id});
      q.conversation_forks.erase({org, id});
      q.conversation_feedback.erase_prefix(KeyedTable<4, FeedbackRecord>::Prefix<2>{org, id});
      return {};
    });
  }

 private:
  // A single-entry write that commits its events only when Applied.
  template <class F>
  StoreResult<QueuedMessageOutcome> guarded(std::span<const OutboxEvent> events, F&& body) {
    return mem().run([&](MemoryState& state) -> StoreResult<QueuedMessageOutcome> {
      const QueuedMessageOutcome outcome = body(state.tables<QueueTables>());
      if (outcome == QueuedMessageOutcome::Applied) MemoryStore::commit_effects(state, events);
      return outcome;
    });
  }
};

}  // namespace

std::shared_ptr<ConversationUxStore> make_conversation_ux_store(std::shared_ptr<MemoryStore> store) {
  return std::make_shared<MemoryConversationUxStore>(std::move(store));
}

}  // namespace rux::store::memory
