// ConversationStore over SQLite: `conversations` (organisation_id, id, user_id,
// workspace_id, body), `conversation_messages` (organisation_id, conversation_id, seq,
// id, body) and the run claims in `conversation_runs` (organisation_id,
// conversation_id, run_id, body).
//
// Every check-then-write (the seq of a message, a claim's holder and time, the agent
// of a conversation) reads and writes inside one BEGIN IMMEDIATE transaction, so it
// cannot interleave with another writer, also one in another process.
#include <utility>

#include "base/record_codec_impl.hpp"
#include "core/store/conversation_store.hpp"
#include "core/store/sqlite/conversation_rows.hpp"
#include "core/store/sqlite/sqlite_store.hpp"
#include "core/store/sqlite/sqlite_stores.hpp"

RUX_RECORD_CODEC(rux::store::StoredClaim)

namespace rux::store::sqlite {

namespace {

constexpr Query<ConversationRecord, 5> kSpaceConversationsBefore{
    "a conversation",
    "SELECT body FROM conversations WHERE organisation_id = ?1 AND user_id = ?2 AND workspace_id = ?3 "
    "AND (?4 IS NULL OR id < ?4) ORDER BY id DESC LIMIT ?5"};
// ?4 is the resume position's group (0 pinned, 1 not) or null for the first page; the
// group is worked out once per row.
// One group of the list order (pinned or not), newest first, from the start of the group
// or after an id; both walk the list-order index.
constexpr Query<ConversationRecord, 5> kSpaceConversationsInGroup{
    "a conversation",
    "SELECT body FROM conversations WHERE organisation_id = ?1 AND user_id = ?2 AND workspace_id = ?3 "
    "AND pinned = ?4 ORDER BY id DESC LIMIT ?5"};
constexpr Query<ConversationRecord, 6> kSpaceConversationsInGroupAfter{
    "a conversation",
    "SELECT body FROM conversations WHERE organisation_id = ?1 AND user_id = ?2 AND workspace_id = ?3 "
    "AND pinned = ?4 AND id < ?5 ORDER BY id DESC LIMIT ?6"};
constexpr Query<ConversationRecord, 2> kUserConversations{
    "a conversation", "SELECT body FROM conversations WHERE organisation_id = ?1 AND user_id = ?2 ORDER BY id"};

constexpr Query<std::string, 3> kMessageIdAtSeq{
    "SELECT id FROM conversation_messages WHERE organisation_id = ?1 AND conversation_id = ?2 AND seq = ?3"};
constexpr Sql<5> kInsertMessage{
    "INSERT INTO conversation_messages (organisation_id, conversation_id, seq, id, body) VALUES (?1, ?2, ?3, ?4, ?5)"};
constexpr Query<StoredMessage, 2> kLastMessage{
    "a message",
    "SELECT body FROM conversation_messages WHERE organisation_id = ?1 AND conversation_id = ?2 "
    "ORDER BY seq DESC LIMIT 1"};
constexpr Query<StoredMessage, 2> kMessages{
    "a message",
    "SELECT body FROM conversation_messages WHERE organisation_id = ?1 AND conversation_id = ?2 ORDER BY seq"};
constexpr Query<StoredMessage, 3> kMessageAtSeq{
    "a message",
    "SELECT body FROM conversation_messages WHERE organisation_id = ?1 AND conversation_id = ?2 AND seq = ?3"};
constexpr Query<StoredMessage, 3> kLastMessages{
    "a message",
    "SELECT body FROM conversation_messages WHERE organisation_id = ?1 AND conversation_id = ?2 "
    "ORDER BY seq DESC LIMIT ?3"};
constexpr Query<StoredMessage, 3> kFirstMessages{
    "a message",
    "SELECT body FROM conversation_messages WHERE organisation_id = ?1 AND conversation_id = ?2 "
    "ORDER BY seq LIMIT ?3"};

constexpr Query<StoredClaim, 2> kClaim{
    "a run claim", "SELECT body FROM conversation_runs WHERE organisation_id = ?1 AND conversation_id = ?2"};
constexpr Sql<4> kPutClaim{
    "INSERT OR REPLACE INTO conversation_runs (organisation_id, conversation_id, run_id, body) "
    "VALUES (?1, ?2, ?3, ?4)"};
constexpr Sql<3> kDeleteClaimOfRun{
    "DELETE FROM conversation_runs WHERE organisation_id = ?1 AND conversation_id = ?2 AND run_id = ?3"};
constexpr Sql<2> kDeleteClaim{"DELETE FROM conversation_runs WHERE organisation_id = ?1 AND conversation_id = ?2"};

StoreResult<void> write_claim(Tx& tx, std::string_view organisation_id, std::string_view conversation_id,
                              const StoredClaim& claim) {
  return without_count(tx.run(kPutClaim, organisation_id, conversation_id, claim.run_id, write_record(claim)));
}

// Reads the conversation, lets `change` edit it or decline (false: nothing written).
template <class Change>
StoreResult<bool> change_conversation(Tx& tx, std::string_view organisation_id, std::string_view id, Change change) {
  auto stored = load_conversation(tx, organisation_id, id);
  if (!stored) return std::unexpected(std::move(stored.error()));
  if (!*stored || !change(**stored)) return false;
  if (auto written = write_conversation_row(tx, **stored); !written) return std::unexpected(std::move(written.error()));
  return true;
}

class SqliteConversationStore final : public SqliteBacked<ConversationStore> {
 public:
  using SqliteBacked::SqliteBacked;

  StoreResult<void> create_conversation(const ConversationRecord& conversation,
                                        std::span<const OutboxEvent> events) override {
    return db().write(events, [&](Tx& tx) { return write_conversation_row(tx, conversation); });
  }

  StoreResult<std::optional<ConversationRecord>> get_conversation(std::string_view organisation_id,
                                                                  std::string_view id) override {
    return db().read([&](Read& r) { return load_conversation(r, organisation_id, id); });
  }

  StoreResult<Page<ConversationRecord>> list_space_conversations(std::string_view organisation_id,
                                                                 std::string_view workspace_id,
                                                                 std::string_view user_id,
                                                                 const PageRequest& page) override {
    return page_of(db().read([&](Read& r) {
      return query_conversations(r, kSpaceConversationsBefore, organisation_id, user_id, workspace_id, page.cursor,
                                 page_rows(page));
    }),
                   page, [](const ConversationRecord& c) { return c.id; });
  }

  StoreResult<std::vector<ConversationRecord>> list_space_conversations_pinned_first(
      std::string_view organisation_id, std::string_view workspace_id, std::string_view user_id,
      const std::optional<ConversationListAfter>& after, std::uint32_t limit) override {
    return db().read([&](Read& r) -> StoreResult<std::vector<ConversationRecord>> {
      std::vector<ConversationRecord> out;
      // The pinned group, then the others; a position resumes inside its own group.
      for (const std::int64_t pinned : {1, 0}) {
        if (after && !after->pinned && pinned == 1) continue;
        if (out.size() >= limit) break;
        const std::int64_t wanted = static_cast<std::int64_t>(limit - out.size());
        const bool resume = after && after->pinned == (pinned == 1);
        auto rows = resume ? query_conversations(r, kSpaceConversationsInGroupAfter, organisation_id, user_id,
                                                 workspace_id, pinned, after->id, wanted)
                           : query_conversations(r, kSpaceConversationsInGroup, organisation_id, user_id,
                                                 workspace_id, pinned, wanted);
        if (!rows) return std::unexpected(std::move(rows.error()));
        for (ConversationRecord& c : *rows) out.push_back(std::move(c));
      }
      return out;
    });
  }

  StoreResult<std::vector<ConversationRecord>> list_user_conversations(std::string_view organisation_id,
                                                                       std::string_view user_id) override {
    return db().read([&](Read& r) { return query_conversations(r, kUserConversations, organisation_id, user_id); });
  }

  StoreResult<void> put_conversation(const ConversationRecord& conversation) override {
    return create_conversation(conversation, {});
  }

  StoreResult<void> set_reply_stats(std::string_view organisation_id, std::string_view id,
                                    const ReplyStats& stats) override {
    auto changed = db().write([&](Tx& tx) {
      return change_conversation(tx, organisation_id, id, [&](ConversationRecord& c) {
        c.reply_stats = stats;
        return true;
      });
    });
    if (!changed) return std::unexpected(std::move(changed.error()));
    return {};
  }

  StoreResult<bool> clear_conversation_agent(std::string_view organisation_id, std::string_view id,
                                             std::string_view agent_id) override {
    return db().write([&](Tx& tx) {
      return change_conversation(tx, organisation_id, id, [&](ConversationRecord& c) {
        if (c.agent_id != agent_id) return false;
        c.agent_id.reset();
        return true;
      });
    });
  }

  StoreResult<void> append_message(std::string_view organisation_id, std::string_view conversation_id,
                                   const StoredMessage& message) override {
    return db().write([&](Tx& tx) -> StoreResult<void> {
      auto held = tx.one(kMessageIdAtSeq, organisation_id, conversation_id, message.seq);
      if (!held) return std::unexpected(std::move(held.error()));
      if (*held) {
        if (**held == message.id) return {};  // the same message again
        return std::unexpected(StoreError::conflict("conversation message"));
      }
      return without_count(tx.run(kInsertMessage, organisation_id, conversation_id, message.seq, message.id,
                                  encode_stored_message(message)));
    });
  }

  StoreResult<std::optional<StoredMessage>> last_message(std::string_view organisation_id,
                                                         std::string_view conversation_id) override {
    return db().read([&](Read& r) { return r.one(kLastMessage, organisation_id, conversation_id); });
  }

  StoreResult<std::vector<StoredMessage>> list_messages(std::string_view organisation_id,
                                                        std::string_view conversation_id) override {
    return db().read([&](Read& r) { return r.all(kMessages, organisation_id, conversation_id); });
  }

  StoreResult<std::optional<MessageAtSeq>> message_at_seq(std::string_view organisation_id,
                                                          std::string_view conversation_id, std::int64_t seq) override {
    auto message = db().read([&](Read& r) { return r.one(kMessageAtSeq, organisation_id, conversation_id, seq); });
    if (!message) return std::unexpected(std::move(message.error()));
    if (!*message) return std::nullopt;
    return MessageAtSeq{std::move((*message)->id), std::move((*message)->chat_json)};
  }

  StoreResult<std::vector<StoredMessage>> list_last_messages(std::string_view organisation_id,
                                                             std::string_view conversation_id,
                                                             std::uint32_t count) override {
    return db().read([&](Read& r) { return r.all(kLastMessages, organisation_id, conversation_id, count); });
  }

  StoreResult<std::vector<StoredMessage>> list_first_messages(std::string_view organisation_id,
                                                              std::string_view conversation_id,
                                                              std::uint32_t count) override {
    return db().read([&](Read& r) { return r.all(kFirstMessages, organisation_id, conversation_id, count); });
  }

  StoreResult<std::optional<StoredClaim>> start_run(std::string_view organisation_id, std::string_view conversation_id,
                                                    const StoredClaim& claim) override {
    return db().write([&](Tx& tx) -> StoreResult<std::optional<StoredClaim>> {
      auto held = tx.one(kClaim, organisation_id, conversation_id);
      if (!held) return std::unexpected(std::move(held.error()));
      if (*held) {
        if ((*held)->run_id == claim.run_id) return std::nullopt;
        return std::move(*held);
      }
      if (auto written = write_claim(tx, organisation_id, conversation_id, claim); !written)
        return std::unexpected(std::move(written.error()));
      return std::nullopt;
    });
  }

  StoreResult<void> delete_run(std::string_view organisation_id, std::string_view conversation_id,
                               std::string_view run_id) override {
    return db().write(
        [&](Tx& tx) { return without_count(tx.run(kDeleteClaimOfRun, organisation_id, conversation_id, run_id)); });
  }

  StoreResult<void> delete_run_if_unchanged(std::string_view organisation_id, std::string_view conversation_id,
                                            const StoredClaim& read) override {
    return db().write([&](Tx& tx) -> StoreResult<void> {
      auto held = tx.one(kClaim, organisation_id, conversation_id);
      if (!held) return std::unexpected(std::move(held.error()));
      if (!*held || (*held)->run_id != read.run_id || (*held)->claimed_at != read.claimed_at) return {};
      return without_count(tx.run(kDeleteClaim, organisation_id, conversation_id));
    });
  }

  StoreResult<bool> renew_run(std::string_view organisation_id, std::string_view conversation_id,
                              std::string_view run_id) override {
    return db().write([&](Tx& tx) -> StoreResult<bool> {
      auto held = tx.one(kClaim, organisation_id, conversation_id);
      if (!held) return std::unexpected(std::move(held.error()));
      if (!*held || (*held)->run_id != run_id) return false;
      (*held)->claimed_at = tx.now();
      if (auto written = write_claim(tx, organisation_id, conversation_id, **held); !written)
        return std::unexpected(std::move(written.error()));
      return true;
    });
  }
};

}  // namespace

std::shared_ptr<ConversationStore> make_conversation_store(std::shared_ptr<SqliteStore> store) {
  return std::make_shared<SqliteConversationStore>(std::move(store));
}

}  // namespace rux::store::sqlite
