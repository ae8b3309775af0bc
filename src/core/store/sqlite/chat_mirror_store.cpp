// ChatMirrorStore over SQLite, in the tables of the chat-mirror and placeholder schemas:
//   chat_mirror_messages  (organisation_id, platform_message_key -> conversation_id, message_id,
//                          platform_at_ns, deleted, body)
//   chat_mirror_threads   (organisation_id, conversation_id -> body)
//   chat_channel_members  (organisation_id, binding_id, platform_user_id -> body)
//   chat_mirror_hidden    (organisation_id, conversation_id, platform_message_key -> platform_user_id)
//   chat_mirror_prompts   (organisation_id, thread_key, platform_user_id -> sent_at_ns)
//   chat_placeholders, chat_placeholder_messages, chat_placeholders_by_user,
//   chat_placeholder_leases, chat_placeholder_erasures
//
// Mirrored messages and prompts are keyed within their organisation: platform keys come
// from outside, and a key one organisation's binding produces must not replace or
// answer for another organisation's row.
//
// update_mirror_message and the lease operations are read-modify-writes inside one
// immediate transaction, so no other writer comes between the check and the change.
// A lease's expiry is the current time plus its time to live, saturating at the latest
// instant when the sum does not fit: a lease asked for "forever" is held, not lapsed.
#include <limits>
#include <tuple>
#include <utility>

#include "core/store/chat_mirror_store.hpp"
#include "core/store/sqlite/sqlite_store.hpp"
#include "core/store/sqlite/sqlite_stores.hpp"
#include "core/store/sqlite/unix_nanos.hpp"

namespace rux::store::sqlite {

namespace {

// --- mirrored messages, threads, members, hidden messages, prompts ------------------------

constexpr Sql<7> kPutMessage{
    "INSERT OR REPLACE INTO chat_mirror_messages "
    "(platform_message_key, organisation_id, conversation_id, message_id, platform_at_ns, deleted, body) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"};
constexpr Query<MirrorMessageRecord, 2> kMessage{
    "a mirrored message",
    "SELECT body FROM chat_mirror_messages WHERE organisation_id = ?1 AND platform_message_key = ?2"};
constexpr Query<MirrorMessageRecord, 3> kMessageOf{
    "a mirrored message",
    "SELECT body FROM chat_mirror_messages WHERE organisation_id = ?1 AND conversation_id = ?2 AND message_id = ?3 "
    "LIMIT 1"};
constexpr Sql<5> kUpdateMessage{
    "UPDATE chat_mirror_messages SET platform_at_ns = ?1, deleted = ?2, body = ?3 "
    "WHERE organisation_id = ?4 AND platform_message_key = ?5"};
constexpr Sql<3> kPutThread{
    "INSERT OR REPLACE INTO chat_mirror_threads (organisation_id, conversation_id, body) VALUES (?1, ?2, ?3)"};
constexpr Query<MirrorThreadRecord, 2> kThread{
    "a mirror thread", "SELECT body FROM chat_mirror_threads WHERE organisation_id = ?1 AND conversation_id = ?2"};
constexpr Query<std::optional<std::string>, 2> kThreadKey{
    "SELECT json_extract(body, '$.thread_key') FROM chat_mirror_threads "
    "WHERE organisation_id = ?1 AND conversation_id = ?2"};
constexpr Sql<2> kDeleteThreadPrompts{"DELETE FROM chat_mirror_prompts WHERE organisation_id = ?1 AND thread_key = ?2"};
constexpr Sql<2> kDeleteThread{"DELETE FROM chat_mirror_threads WHERE organisation_id = ?1 AND conversation_id = ?2"};
constexpr Sql<2> kDeleteConversationMessages{
    "DELETE FROM chat_mirror_messages WHERE organisation_id = ?1 AND conversation_id = ?2"};
constexpr Sql<2> kDeleteConversationHidden{
    "DELETE FROM chat_mirror_hidden WHERE organisation_id = ?1 AND conversation_id = ?2"};
constexpr Sql<4> kPutMember{
    "INSERT OR REPLACE INTO chat_channel_members (organisation_id, binding_id, platform_user_id, body) "
    "VALUES (?1, ?2, ?3, ?4)"};
constexpr Sql<3> kDeleteMember{
    "DELETE FROM chat_channel_members WHERE organisation_id = ?1 AND binding_id = ?2 AND platform_user_id = ?3"};
constexpr Query<PlatformMemberRecord, 3> kMember{
    "a chat channel member",
    "SELECT body FROM chat_channel_members WHERE organisation_id = ?1 AND binding_id = ?2 AND platform_user_id = ?3"};
constexpr Query<PlatformMemberRecord, 2> kMembers{
    "a chat channel member",
    "SELECT body FROM chat_channel_members WHERE organisation_id = ?1 AND binding_id = ?2 ORDER BY platform_user_id"};
constexpr Sql<2> kClearMembers{"DELETE FROM chat_channel_members WHERE organisation_id = ?1 AND binding_id = ?2"};
constexpr Sql<4> kHide{
    "INSERT OR REPLACE INTO chat_mirror_hidden (organisation_id, conversation_id, platform_message_key, "
    "platform_user_id) VALUES (?1, ?2, ?3, ?4)"};
constexpr Query<std::int64_t, 2> kCountHidden{
    "SELECT COUNT(*) FROM chat_mirror_hidden WHERE organisation_id = ?1 AND conversation_id = ?2"};
constexpr Sql<4> kRecordPrompt{
    "INSERT OR IGNORE INTO chat_mirror_prompts (organisation_id, thread_key, platform_user_id, sent_at_ns) "
    "VALUES (?1, ?2, ?3, ?4)"};

// --- placeholders ------------------------------------------------------------------------------

constexpr Sql<3> kPutPlaceholder{
    "INSERT OR REPLACE INTO chat_placeholders (organisation_id, placeholder_id, body) VALUES (?1, ?2, ?3)"};
constexpr Query<PlaceholderRecord, 2> kPlaceholder{
    "a placeholder", "SELECT body FROM chat_placeholders WHERE organisation_id = ?1 AND placeholder_id = ?2"};
constexpr Sql<2> kDeletePlaceholder{"DELETE FROM chat_placeholders WHERE organisation_id = ?1 AND placeholder_id = ?2"};
constexpr Sql<5> kIndexMessage{
    "INSERT OR REPLACE INTO chat_placeholder_messages "
    "(organisation_id, placeholder_id, conversation_id, message_id, indexed_at_ns) VALUES (?1, ?2, ?3, ?4, ?5)"};
constexpr Sql<4> kUnindexMessage{
    "DELETE FROM chat_placeholder_messages "
    "WHERE organisation_id = ?1 AND placeholder_id = ?2 AND conversation_id = ?3 AND message_id = ?4"};
constexpr Query<std::tuple<std::string, std::string>, 2> kPlaceholderMessages{
    "SELECT conversation_id, message_id FROM chat_placeholder_messages "
    "WHERE organisation_id = ?1 AND placeholder_id = ?2 ORDER BY conversation_id, message_id"};
constexpr Query<std::int64_t, 4> kIndexedAt{
    "SELECT indexed_at_ns FROM chat_placeholder_messages "
    "WHERE organisation_id = ?1 AND placeholder_id = ?2 AND conversation_id = ?3 AND message_id = ?4"};
constexpr Query<std::tuple<std::string, std::string>, 2> kConversationPlaceholders{
    "SELECT placeholder_id, message_id FROM chat_placeholder_messages "
    "WHERE organisation_id = ?1 AND conversation_id = ?2 ORDER BY placeholder_id, message_id"};
constexpr Sql<4> kStartErasure{
    "INSERT OR IGNORE INTO chat_placeholder_erasures (organisation_id, placeholder_id, pseudonym, erased) "
    "VALUES (?1, ?2, ?3, ?4)"};
constexpr Sql<4> kPutErasure{
    "INSERT OR REPLACE INTO chat_placeholder_erasures (organisation_id, placeholder_id, pseudonym, erased) "
    "VALUES (?1, ?2, ?3, ?4)"};
constexpr Query<std::tuple<std::string, std::int64_t>, 2> kErasure{
    "SELECT pseudonym, erased FROM chat_placeholder_erasures WHERE organisation_id = ?1 AND placeholder_id = ?2"};
constexpr Sql<2> kClearErasure{
    "DELETE FROM chat_placeholder_erasures WHERE organisation_id = ?1 AND placeholder_id = ?2"};
constexpr Sql<3> kDeleteLapsedLease{
    "DELETE FROM chat_placeholder_leases WHERE organisation_id = ?1 AND conversation_id = ?2 AND expires_ns <= ?3"};
constexpr Sql<4> kInsertLease{
    "INSERT OR IGNORE INTO chat_placeholder_leases (organisation_id, conversation_id, holder, expires_ns) "
    "VALUES (?1, ?2, ?3, ?4)"};
constexpr Query<std::string, 2> kLeaseHolder{
    "SELECT holder FROM chat_placeholder_leases WHERE organisation_id = ?1 AND conversation_id = ?2"};
constexpr Sql<5> kRenewLease{
    "UPDATE chat_placeholder_leases SET expires_ns = ?1 "
    "WHERE organisation_id = ?2 AND conversation_id = ?3 AND holder = ?4 AND expires_ns > ?5"};
constexpr Sql<3> kReleaseLease{
    "DELETE FROM chat_placeholder_leases WHERE organisation_id = ?1 AND conversation_id = ?2 AND holder = ?3"};
constexpr Sql<3> kAddUserPlaceholder{
    "INSERT OR IGNORE INTO chat_placeholders_by_user (organisation_id, user_id, placeholder_id) VALUES (?1, ?2, ?3)"};
constexpr Query<std::string, 2> kUserPlaceholders{
    "SELECT placeholder_id FROM chat_placeholders_by_user WHERE organisation_id = ?1 AND user_id = ?2 "
    "ORDER BY placeholder_id"};
constexpr Sql<3> kRemoveUserPlaceholder{
    "DELETE FROM chat_placeholders_by_user WHERE organisation_id = ?1 AND user_id = ?2 AND placeholder_id = ?3"};

StoreResult<void> write_message(Tx& tx, const MirrorMessageRecord& m) {
  return without_count(tx.run(kPutMessage, m.platform_message_key, m.organisation_id, m.conversation_id, m.message_id,
                              unix_nanos(m.platform_at), m.deleted, write_record(m)));
}

// The stored erasure, failing when its count is not an unsigned 32-bit value.
StoreResult<std::optional<PlaceholderErasure>> erasure_of(StoreResult<std::optional<std::tuple<std::string, std::int64_t>>> row) {
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) return std::nullopt;
  auto& [pseudonym, erased] = **row;
  if (erased < 0 || erased > std::numeric_limits<std::uint32_t>::max())
    return std::unexpected(StoreError::backend("reading a placeholder erasure: the erased count is out of range"));
  return PlaceholderErasure{std::move(pseudonym), static_cast<std::uint32_t>(erased)};
}

class SqliteChatMirrorStore final : public SqliteBacked<ChatMirrorStore> {
 public:
  using SqliteBacked::SqliteBacked;

  StoreResult<void> put_mirror_message(const MirrorMessageRecord& record) override {
    return db().write([&](Tx& tx) { return write_message(tx, record); });
  }

  StoreResult<std::optional<MirrorMessageRecord>> get_mirror_message(std::string_view organisation_id,
                                                                     std::string_view key) override {
    return db().read([&](Read& r) { return r.one(kMessage, organisation_id, key); });
  }

  StoreResult<std::optional<MirrorMessageRecord>> find_mirror_message(std::string_view organisation_id,
                                                                      std::string_view conversation_id,
                                                                      std::string_view message_id) override {
    return db().read([&](Read& r) { return r.one(kMessageOf, organisation_id, conversation_id, message_id); });
  }

  StoreResult<MirrorUpdateOutcome> update_mirror_message(std::string_view organisation_id, std::string_view key,
                                                         Timestamp at, bool deleted) override {
    return db().write([&](Tx& tx) -> StoreResult<MirrorUpdateOutcome> {
      auto stored = tx.one(kMessage, organisation_id, key);
      if (!stored) return std::unexpected(std::move(stored.error()));
      if (!*stored) return MirrorUpdateOutcome::NotFound;
      MirrorMessageRecord& m = **stored;
      if (m.deleted) return MirrorUpdateOutcome::AlreadyDeleted;
      if (deleted) {
        m.deleted = true;
        if (m.platform_at < at) m.platform_at = at;
      } else {
        if (!(m.platform_at < at)) return MirrorUpdateOutcome::Stale;
        m.platform_at = at;
      }
      if (auto written =
              tx.run(kUpdateMessage, unix_nanos(m.platform_at), m.deleted, write_record(m), organisation_id, key);
          !written)
        return std::unexpected(std::move(written.error()));
      return MirrorUpdateOutcome::Updated;
    });
  }

  StoreResult<void> put_mirror_thread(const MirrorThreadRecord& record) override {
    return db().write([&](Tx& tx) {
      return without_count(tx.run(kPutThread, record.organisation_id, record.conversation_id, write_record(record)));
    });
  }

  StoreResult<std::optional<MirrorThreadRecord>> get_mirror_thread(std::string_view organisation_id,
                                                                  std::string_view conversation_id) override {
    return db().read([&](Read& r) { return r.one(kThread, organisation_id, conversation_id); });
  }

  StoreResult<void> delete_mirror_thread(std::string_view organisation_id, std::string_view conversation_id) override {
    return db().write([&](Tx& tx) -> StoreResult<void> {
      auto thread_key = tx.one(kThreadKey, organisation_id, conversation_id);
      if (!thread_key) return std::unexpected(std::move(thread_key.error()));
      if (*thread_key && **thread_key) {
        if (auto deleted = tx.run(kDeleteThreadPrompts, organisation_id, ***thread_key); !deleted)
          return std::unexpected(std::move(deleted.error()));
      }
      for (const Sql<2>* statement : {&kDeleteThread, &kDeleteConversationMessages, &kDeleteConversationHidden}) {
        if (auto deleted = tx.run(*statement, organisation_id, conversation_id); !deleted)
          return std::unexpected(std::move(deleted.error()));
      }
      return {};
    });
  }

  StoreResult<void> put_chat_channel_member(const PlatformMemberRecord& record) override {
    return db().write([&](Tx& tx) {
      return without_count(tx.run(kPutMember, record.organisation_id, record.binding_id, record.platform_user_id,
                                  write_record(record)));
    });
  }

  StoreResult<void> remove_chat_channel_member(std::string_view organisation_id, std::string_view binding_id,
                                               std::string_view platform_user_id) override {
    return db().write(
        [&](Tx& tx) { return without_count(tx.run(kDeleteMember, organisation_id, binding_id, platform_user_id)); });
  }

  StoreResult<std::optional<PlatformMemberRecord>> get_chat_channel_member(std::string_view organisation_id,
                                                                          std::string_view binding_id,
                                                                          std::string_view platform_user_id) override {
    return db().read([&](Read& r) { return r.one(kMember, organisation_id, binding_id, platform_user_id); });
  }

  StoreResult<std::vector<PlatformMemberRecord>> list_chat_channel_members(std::string_view organisation_id,
                                                                          std::string_view binding_id) override {
    return db().read([&](Read& r) { return r.all(kMembers, organisation_id, binding_id); });
  }

  StoreResult<void> clear_chat_channel_members(std::string_view organisation_id, std::string_view binding_id) override {
    return db().write([&](Tx& tx) { return without_count(tx.run(kClearMembers, organisation_id, binding_id)); });
  }

  StoreResult<void> hide_mirror_message(std::string_view organisation_id, std::string_view conversation_id,
                                        std::string_view platform_message_key,
                                        std::string_view platform_user_id) override {
    return db().write([&](Tx& tx) {
      return without_count(tx.run(kHide, organisation_id, conversation_id, platform_message_key, platform_user_id));
    });
  }

  StoreResult<std::uint32_t> count_hidden(std::string_view organisation_id, std::string_view conversation_id) override {
    auto count = db().read([&](Read& r) { return r.one(kCountHidden, organisation_id, conversation_id); });
    if (!count) return std::unexpected(std::move(count.error()));
    const std::int64_t n = count->value_or(0);
    return static_cast<std::uint32_t>(std::min<std::int64_t>(n, std::numeric_limits<std::uint32_t>::max()));
  }

  StoreResult<bool> record_prompt(std::string_view organisation_id, std::string_view thread_key,
                                  std::string_view platform_user_id) override {
    return db().write([&](Tx& tx) -> StoreResult<bool> {
      auto inserted =
          tx.run(kRecordPrompt, organisation_id, thread_key, platform_user_id, unix_nanos(tx.now()));
      if (!inserted) return std::unexpected(std::move(inserted.error()));
      return *inserted == 1;
    });
  }

  // --- placeholders --------------------------------------------------------------------------------

  StoreResult<void> put_placeholder(const PlaceholderRecord& record, std::span<const OutboxEvent> events) override {
    return db().write(events, [&](Tx& tx) {
      return without_count(tx.run(kPutPlaceholder, record.organisation_id, record.id, write_record(record)));
    });
  }

  StoreResult<std::optional<PlaceholderRecord>> get_placeholder(std::string_view organisation_id,
                                                                std::string_view placeholder_id) override {
    return db().read([&](Read& r) { return r.one(kPlaceholder, organisation_id, placeholder_id); });
  }

  StoreResult<void> index_placeholder_message(std::string_view organisation_id, std::string_view placeholder_id,
                                              const ConversationMessageRef& message) override {
    return db().write([&](Tx& tx) {
      return without_count(tx.run(kIndexMessage, organisation_id, placeholder_id, message.conversation_id,
                                  message.message_id, unix_nanos(tx.now())));
    });
  }

  StoreResult<void> unindex_placeholder_message(std::string_view organisation_id, std::string_view placeholder_id,
                                                const ConversationMessageRef& message) override {
    return db().write([&](Tx& tx) {
      return without_count(
          tx.run(kUnindexMessage, organisation_id, placeholder_id, message.conversation_id, message.message_id));
    });
  }

  StoreResult<PlaceholderErasure> start_placeholder_erasure(std::string_view organisation_id,
                                                            std::string_view placeholder_id,
                                                            const PlaceholderErasure& erasure) override {
    return db().write([&](Tx& tx) -> StoreResult<PlaceholderErasure> {
      if (auto inserted = tx.run(kStartErasure, organisation_id, placeholder_id, erasure.pseudonym,
                                 std::int64_t{erasure.erased});
          !inserted)
        return std::unexpected(std::move(inserted.error()));
      auto stored = erasure_of(tx.one(kErasure, organisation_id, placeholder_id));
      if (!stored) return std::unexpected(std::move(stored.error()));
      if (!*stored) return std::unexpected(StoreError::backend("reading a placeholder erasure: the row is missing"));
      return std::move(**stored);
    });
  }

  StoreResult<void> unindex_and_erase(std::string_view organisation_id, std::string_view placeholder_id,
                                      const PlaceholderErasure& erasure,
                                      std::span<const ConversationMessageRef> messages) override {
    return db().write([&](Tx& tx) -> StoreResult<void> {
      for (const ConversationMessageRef& m : messages) {
        if (auto deleted = tx.run(kUnindexMessage, organisation_id, placeholder_id, m.conversation_id, m.message_id);
            !deleted)
          return std::unexpected(std::move(deleted.error()));
      }
      return without_count(
          tx.run(kPutErasure, organisation_id, placeholder_id, erasure.pseudonym, std::int64_t{erasure.erased}));
    });
  }

  StoreResult<std::optional<PlaceholderErasure>> get_placeholder_erasure(std::string_view organisation_id,
                                                                         std::string_view placeholder_id) override {
    return erasure_of(db().read([&](Read& r) { return r.one(kErasure, organisation_id, placeholder_id); }));
  }

  StoreResult<void> clear_placeholder_erasures(std::string_view organisation_id, std::string_view placeholder_id,
                                               std::span<const OutboxEvent> events) override {
    return db().write(events,
                      [&](Tx& tx) { return without_count(tx.run(kClearErasure, organisation_id, placeholder_id)); });
  }

  StoreResult<std::vector<ConversationMessageRef>> list_placeholder_messages(std::string_view organisation_id,
                                                                            std::string_view placeholder_id) override {
    return mapped<ConversationMessageRef>(
        db().read([&](Read& r) { return r.all(kPlaceholderMessages, organisation_id, placeholder_id); }),
        [](std::tuple<std::string, std::string> row) {
          return ConversationMessageRef{std::move(std::get<0>(row)), std::move(std::get<1>(row))};
        });
  }

  StoreResult<std::optional<Timestamp>> placeholder_message_indexed_at(std::string_view organisation_id,
                                                                       std::string_view placeholder_id,
                                                                       const ConversationMessageRef& message) override {
    auto ns = db().read([&](Read& r) {
      return r.one(kIndexedAt, organisation_id, placeholder_id, message.conversation_id, message.message_id);
    });
    if (!ns) return std::unexpected(std::move(ns.error()));
    if (!*ns) return std::nullopt;
    return Timestamp::from_unix_nanos(**ns);
  }

  StoreResult<std::vector<PlaceholderMessageRef>> list_conversation_placeholders(
      std::string_view organisation_id, std::string_view conversation_id) override {
    return mapped<PlaceholderMessageRef>(
        db().read([&](Read& r) { return r.all(kConversationPlaceholders, organisation_id, conversation_id); }),
        [](std::tuple<std::string, std::string> row) {
          return PlaceholderMessageRef{std::move(std::get<0>(row)), std::move(std::get<1>(row))};
        });
  }

  StoreResult<void> delete_placeholder(std::string_view organisation_id, std::string_view placeholder_id,
                                       std::span<const OutboxEvent> events) override {
    return db().write(events, [&](Tx& tx) {
      return without_count(tx.run(kDeletePlaceholder, organisation_id, placeholder_id));
    });
  }

  StoreResult<bool> acquire_placeholder_lease(std::string_view organisation_id, std::string_view conversation_id,
                                              std::string_view holder, Duration ttl) override {
    const Timestamp now = db().now();
    const std::int64_t now_ns = unix_nanos(now);
    const std::int64_t expires_ns = unix_nanos(expiry_after(now, ttl));
    return db().write([&](Tx& tx) -> StoreResult<bool> {
      if (auto lapsed = tx.run(kDeleteLapsedLease, organisation_id, conversation_id, now_ns); !lapsed)
        return std::unexpected(std::move(lapsed.error()));
      auto inserted = tx.run(kInsertLease, organisation_id, conversation_id, holder, expires_ns);
      if (!inserted) return std::unexpected(std::move(inserted.error()));
      if (*inserted == 1) return true;
      auto stored = tx.one(kLeaseHolder, organisation_id, conversation_id);
      if (!stored) return std::unexpected(std::move(stored.error()));
      return *stored && **stored == holder;
    });
  }

  StoreResult<bool> renew_placeholder_lease(std::string_view organisation_id, std::string_view conversation_id,
                                            std::string_view holder, Duration ttl) override {
    const Timestamp now = db().now();
    const std::int64_t now_ns = unix_nanos(now);
    const std::int64_t expires_ns = unix_nanos(expiry_after(now, ttl));
    return db().write([&](Tx& tx) -> StoreResult<bool> {
      auto changed = tx.run(kRenewLease, expires_ns, organisation_id, conversation_id, holder, now_ns);
      if (!changed) return std::unexpected(std::move(changed.error()));
      return *changed == 1;
    });
  }

  StoreResult<void> release_placeholder_lease(std::string_view organisation_id, std::string_view conversation_id,
                                              std::string_view holder) override {
    return db().write(
        [&](Tx& tx) { return without_count(tx.run(kReleaseLease, organisation_id, conversation_id, holder)); });
  }

  StoreResult<void> add_user_placeholder(std::string_view organisation_id, std::string_view user_id,
                                         std::string_view placeholder_id) override {
    return db().write([&](Tx& tx) {
      return without_count(tx.run(kAddUserPlaceholder, organisation_id, user_id, placeholder_id));
    });
  }

  StoreResult<std::vector<std::string>> list_user_placeholders(std::string_view organisation_id,
                                                               std::string_view user_id) override {
    return db().read([&](Read& r) { return r.all(kUserPlaceholders, organisation_id, user_id); });
  }

  StoreResult<void> remove_user_placeholder(std::string_view organisation_id, std::string_view user_id,
                                            std::string_view placeholder_id) override {
    return db().write([&](Tx& tx) {
      return without_count(tx.run(kRemoveUserPlaceholder, organisation_id, user_id, placeholder_id));
    });
  }
};

}  // namespace

std::shared_ptr<ChatMirrorStore> make_chat_mirror_store(std::shared_ptr<SqliteStore> store) {
  return std::make_shared<SqliteChatMirrorStore>(std::move(store));
}

}  // namespace rux::store::sqlite
