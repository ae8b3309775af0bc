// Conversations, messages and run claims in memory (conversation_tables.hpp). The
// claim protocol (start_run, renew_run, delete_run_if_unchanged) tests and changes a
// claim in one critical section, so two runs racing for a conversation see one winner.
#include <algorithm>
#include <utility>

#include "core/store/memory/conversation_tables.hpp"
#include "core/store/memory/memory_stores.hpp"

namespace rux::store::memory {

namespace {

using Conversations = KeyedTable<2, ConversationRecord>;

// Copies of the conversation's messages, by ascending seq.
std::vector<StoredMessage> sorted_messages(const ConversationTables& t, std::string_view organisation_id,
                                           std::string_view conversation_id) {
  const std::vector<StoredMessage>* stored = t.conversation_messages.find_stored({organisation_id, conversation_id});
  std::vector<StoredMessage> out = stored ? *stored : std::vector<StoredMessage>{};
  std::sort(out.begin(), out.end(), [](const StoredMessage& a, const StoredMessage& b) { return a.seq < b.seq; });
  return out;
}

const StoredMessage* message_at(const ConversationTables& t, std::string_view organisation_id,
                                std::string_view conversation_id, std::int64_t seq) {
  const std::vector<StoredMessage>* stored = t.conversation_messages.find_stored({organisation_id, conversation_id});
  if (stored == nullptr) return nullptr;
  auto it = std::find_if(stored->begin(), stored->end(), [&](const StoredMessage& m) { return m.seq == seq; });
  return it == stored->end() ? nullptr : &*it;
}

class MemoryConversationStore final : public MemoryBacked<ConversationStore> {
 public:
  using MemoryBacked::MemoryBacked;

  StoreResult<void> create_conversation(const ConversationRecord& conversation,
                                        std::span<const OutboxEvent> events) override {
    return mem().write(events, [&](MemoryState& state) -> StoreResult<void> {
      tables(state).conversations.put({conversation.organisation_id, conversation.id}, conversation);
      return {};
    });
  }

  StoreResult<std::optional<ConversationRecord>> get_conversation(std::string_view organisation_id,
                                                                  std::string_view id) override {
    return mem().run([&](MemoryState& state) -> StoreResult<std::optional<ConversationRecord>> {
      return tables(state).conversations.find({organisation_id, id});
    });
  }

  StoreResult<std::vector<ConversationRecord>> list_space_conversations_pinned_first(
      std::string_view organisation_id, std::string_view workspace_id, std::string_view user_id,
      const std::optional<ConversationListAfter>& after, std::uint32_t limit) override {
    return mem().run([&](MemoryState& state) -> StoreResult<std::vector<ConversationRecord>> {
      // Group 0 (pinned) before 1, then the higher id first.
      const auto comes_after = [&](const ConversationRecord& c) {
        if (!after) return true;
        const int group = c.pinned ? 0 : 1, after_group = after->pinned ? 0 : 1;
        return group > after_group || (group == after_group && c.id < after->id);
      };
      std::vector<ConversationRecord> matches;
      tables(state).conversations.for_each(Conversations::Prefix<1>{organisation_id},
                                           [&](const auto&, const ConversationRecord& c) {
                                             if (c.user_id == user_id && c.workspace_id == workspace_id &&
                                                 comes_after(c))
                                               matches.push_back(c);
                                           });
      std::sort(matches.begin(), matches.end(), [](const ConversationRecord& a, const ConversationRecord& b) {
        return a.pinned != b.pinned ? a.pinned : a.id > b.id;
      });
      if (matches.size() > limit) matches.resize(limit);
      return matches;
    });
  }

  StoreResult<Page<ConversationRecord>> list_space_conversations(std::string_view organisation_id,
                                                                 std::string_view workspace_id,
                                                                 std::string_view user_id,
                                                                 const PageRequest& page) override {
    return mem().run([&](MemoryState& state) -> StoreResult<Page<ConversationRecord>> {
      // Highest id first: collect the organisation's matches, then walk them backwards.
      std::vector<const ConversationRecord*> matches;
      tables(state).conversations.for_each(Conversations::Prefix<1>{organisation_id},
                                           [&](const auto&, const ConversationRecord& c) {
                                             if (c.user_id == user_id && c.workspace_id == workspace_id &&
                                                 (!page.cursor || c.id < *page.cursor))
                                               matches.push_back(&c);
                                           });
      Page<ConversationRecord> out;
      for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
        if (out.items.size() == page.limit) {
          if (page.limit != 0) out.next_cursor = out.items.back().id;
          break;
        }
        out.items.push_back(**it);
      }
      return out;
    });
  }

  StoreResult<std::vector<ConversationRecord>> list_user_conversations(std::string_view organisation_id,
                                                                       std::string_view user_id) override {
    return mem().run([&](MemoryState& state) -> StoreResult<std::vector<ConversationRecord>> {
      std::vector<ConversationRecord> out;
      tables(state).conversations.for_each(Conversations::Prefix<1>{organisation_id},
                                           [&](const auto&, const ConversationRecord& c) {
                                             if (c.user_id == user_id) out.push_back(c);
                                           });
      return out;
    });
  }

  StoreResult<void> put_conversation(const ConversationRecord& conversation) override {
    return create_conversation(conversation, {});
  }

  StoreResult<void> set_reply_stats(std::string_view organisation_id, std::string_view id,
                                    const ReplyStats& stats) override {
    return mem().run([&](MemoryState& state) -> StoreResult<void> {
      if (ConversationRecord* c = tables(state).conversations.find_mutable({organisation_id, id})) c->reply_stats = stats;
      return {};
    });
  }

  StoreResult<bool> clear_conversation_agent(std::string_view organisation_id, std::string_view id,
                                             std::string_view agent_id) override {
    return mem().run([&](MemoryState& state) -> StoreResult<bool> {
      ConversationRecord* c = tables(state).conversations.find_mutable({organisation_id, id});
      if (c == nullptr || c->agent_id != agent_id) return false;
      c->agent_id.reset();
      return true;
    });
  }

  StoreResult<void> append_message(std::string_view organisation_id, std::string_view conversation_id,
                                   const StoredMessage& message) override {
    return mem().run([&](MemoryState& state) -> StoreResult<void> {
      ConversationTables& t = tables(state);
      if (const StoredMessage* held = message_at(t, organisation_id, conversation_id, message.seq)) {
        if (held->id == message.id) return {};  // the same message again
        return std::unexpected(StoreError::conflict("conversation message"));
      }
      t.conversation_messages
          .find_or_insert({organisation_id, conversation_id}, [] { return std::vector<StoredMessage>{}; })
          .push_back(message);
      return {};
    });
  }

  StoreResult<std::optional<StoredMessage>> last_message(std::string_view organisation_id,
                                                         std::string_view conversation_id) override {
    return mem().run([&](MemoryState& state) -> StoreResult<std::optional<StoredMessage>> {
      const std::vector<StoredMessage>* stored =
          tables(state).conversation_messages.find_stored({organisation_id, conversation_id});
      if (stored == nullptr || stored->empty()) return std::nullopt;
      return *std::max_element(stored->begin(), stored->end(),
                               [](const StoredMessage& a, const StoredMessage& b) { return a.seq < b.seq; });
    });
  }

  StoreResult<std::vector<StoredMessage>> list_messages(std::string_view organisation_id,
                                                        std::string_view conversation_id) override {
    return mem().run([&](MemoryState& state) -> StoreResult<std::vector<StoredMessage>> {
      return sorted_messages(tables(state), organisation_id, conversation_id);
    });
  }

  StoreResult<std::optional<MessageAtSeq>> message_at_seq(std::string_view organisation_id,
                                                          std::string_view conversation_id, std::int64_t seq) override {
    return mem().run([&](MemoryState& state) -> StoreResult<std::optional<MessageAtSeq>> {
      const StoredMessage* m = message_at(tables(state), organisation_id, conversation_id, seq);
      if (m == nullptr) return std::nullopt;
      return MessageAtSeq{m->id, m->chat_json};
    });
  }

  StoreResult<std::vector<StoredMessage>> list_last_messages(std::string_view organisation_id,
                                                             std::string_view conversation_id,
                                                             std::uint32_t count) override {
    return mem().run([&](MemoryState& state) -> StoreResult<std::vector<StoredMessage>> {
      std::vector<StoredMessage> out = sorted_messages(tables(state), organisation_id, conversation_id);
      std::reverse(out.begin(), out.end());
      if (out.size() > count) out.resize(count);
      return out;
    });
  }

  StoreResult<std::vector<StoredMessage>> list_first_messages(std::string_view organisation_id,
                                                              std::string_view conversation_id,
                                                              std::uint32_t count) override {
    return mem().run([&](MemoryState& state) -> StoreResult<std::vector<StoredMessage>> {
      std::vector<StoredMessage> out = sorted_messages(tables(state), organisation_id, conversation_id);
      if (out.size() > count) out.resize(count);
      return out;
    });
  }

  StoreResult<std::optional<StoredClaim>> start_run(std::string_view organisation_id, std::string_view conversation_id,
                                                    const StoredClaim& claim) override {
    return mem().run([&](MemoryState& state) -> StoreResult<std::optional<StoredClaim>> {
      auto& runs = tables(state).conversation_runs;
      if (const StoredClaim* held = runs.find_stored({organisation_id, conversation_id})) {
        if (held->run_id == claim.run_id) return std::nullopt;
        return *held;
      }
      runs.put({organisation_id, conversation_id}, claim);
      return std::nullopt;
    });
  }

  StoreResult<void> delete_run(std::string_view organisation_id, std::string_view conversation_id,
                               std::string_view run_id) override {
    return remove_claim_if(organisation_id, conversation_id,
                           [&](const StoredClaim& held) { return held.run_id == run_id; });
  }

  StoreResult<void> delete_run_if_unchanged(std::string_view organisation_id, std::string_view conversation_id,
                                            const StoredClaim& read) override {
    return remove_claim_if(organisation_id, conversation_id, [&](const StoredClaim& held) {
      return held.run_id == read.run_id && held.claimed_at == read.claimed_at;
    });
  }

  StoreResult<bool> renew_run(std::string_view organisation_id, std::string_view conversation_id,
                              std::string_view run_id) override {
    return mem().run([&](MemoryState& state) -> StoreResult<bool> {
      StoredClaim* held = tables(state).conversation_runs.find_mutable({organisation_id, conversation_id});
      if (held == nullptr || held->run_id != run_id) return false;
      held->claimed_at = mem().now();
      return true;
    });
  }

 private:
  static ConversationTables& tables(MemoryState& state) { return state.tables<ConversationTables>(); }

  template <class Matches>
  StoreResult<void> remove_claim_if(std::string_view organisation_id, std::string_view conversation_id,
                                    Matches matches) {
    return mem().run([&](MemoryState& state) -> StoreResult<void> {
      auto& runs = tables(state).conversation_runs;
      if (const StoredClaim* held = runs.find_stored({organisation_id, conversation_id}); held && matches(*held))
        runs.erase({organisation_id, conversation_id});
      return {};
    });
  }
};

}  // namespace

std::shared_ptr<ConversationStore> make_conversation_store(std::shared_ptr<MemoryStore> store) {
  return std::make_shared<MemoryConversationStore>(std::move(store));
}

}  // namespace rux::store::memory
