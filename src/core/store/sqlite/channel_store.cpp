// ChannelStore over SQLite, in the tables of the channel schema:
//   channels                 (organisation_id, channel_id -> workspace_id, name_key, body);
//                            unique (organisation_id, workspace_id, name_key)
//   channel_members          (organisation_id, channel_id, user_id -> workspace_id, body)
//   conversations_by_channel (organisation_id, conversation_id -> channel_id, last_message_ns)
//
// The id and name checks of create_channel and update_channel and the writes after them
// run in one immediate transaction; a taken id or name commits nothing and its effects
// are never handed to the transaction. Replacing a channel row by its primary key takes
// its old name key with it, so a rename frees exactly the name the stored channel held.
//
// Thread times are stored floored to whole milliseconds, as the activity cursor keeps
// them, so a page continues exactly after the last thread of the page before.
#include <limits>
#include <tuple>
#include <utility>

#include "core/store/activity_cursor.hpp"
#include "core/store/channel_store.hpp"
#include "core/store/sqlite/sqlite_store.hpp"
#include "core/store/sqlite/sqlite_stores.hpp"
#include "core/store/sqlite/unix_nanos.hpp"
#include "records/file_records.hpp"

namespace rux::store::sqlite {

namespace {

constexpr std::int64_t kMaxNs = std::numeric_limits<std::int64_t>::max();

constexpr Query<std::string, 2> kChannelIdExists{
    "SELECT channel_id FROM channels WHERE organisation_id = ?1 AND channel_id = ?2"};
constexpr Query<ChannelRecord, 2> kChannel{
    "a channel", "SELECT body FROM channels WHERE organisation_id = ?1 AND channel_id = ?2"};
constexpr Query<std::string, 3> kNameHolder{
    "SELECT channel_id FROM channels WHERE organisation_id = ?1 AND workspace_id = ?2 AND name_key = ?3"};
constexpr Sql<5> kPutChannel{
    "INSERT OR REPLACE INTO channels (organisation_id, workspace_id, channel_id, name_key, body) "
    "VALUES (?1, ?2, ?3, ?4, ?5)"};
constexpr Query<ChannelRecord, 2> kChannels{
    "a channel", "SELECT body FROM channels WHERE organisation_id = ?1 AND workspace_id = ?2 ORDER BY channel_id"};
constexpr Sql<2> kDeleteChannel{"DELETE FROM channels WHERE organisation_id = ?1 AND channel_id = ?2"};
constexpr Sql<2> kDeleteChannelMembers{"DELETE FROM channel_members WHERE organisation_id = ?1 AND channel_id = ?2"};
constexpr Sql<2> kDeleteChannelThreads{
    "DELETE FROM conversations_by_channel WHERE organisation_id = ?1 AND channel_id = ?2"};
constexpr Query<ChannelMemberRecord, 2> kMembers{
    "a channel member",
    "SELECT body FROM channel_members WHERE organisation_id = ?1 AND channel_id = ?2 ORDER BY user_id"};
constexpr Query<ChannelMemberRecord, 3> kMember{
    "a channel member",
    "SELECT body FROM channel_members WHERE organisation_id = ?1 AND channel_id = ?2 AND user_id = ?3"};
constexpr Sql<5> kPutMember{
    "INSERT OR REPLACE INTO channel_members (organisation_id, workspace_id, channel_id, user_id, body) "
    "VALUES (?1, ?2, ?3, ?4, ?5)"};
constexpr Sql<3> kDeleteMember{
    "DELETE FROM channel_members WHERE organisation_id = ?1 AND channel_id = ?2 AND user_id = ?3"};
constexpr Query<std::string, 3> kUserChannels{
    "SELECT channel_id FROM channel_members WHERE organisation_id = ?1 AND workspace_id = ?2 AND user_id = ?3 "
    "ORDER BY channel_id"};
constexpr Query<std::tuple<std::string, std::int64_t>, 2> kThread{
    "SELECT channel_id, last_message_ns FROM conversations_by_channel "
    "WHERE organisation_id = ?1 AND conversation_id = ?2"};
constexpr Sql<4> kPutThread{
    "INSERT OR REPLACE INTO conversations_by_channel (organisation_id, channel_id, conversation_id, last_message_ns) "
    "VALUES (?1, ?2, ?3, ?4)"};
constexpr Sql<2> kDeleteThread{
    "DELETE FROM conversations_by_channel WHERE organisation_id = ?1 AND conversation_id = ?2"};
constexpr Query<std::tuple<std::string, std::int64_t>, 6> kThreadsBefore{
    "SELECT conversation_id, last_message_ns FROM conversations_by_channel "
    "WHERE organisation_id = ?1 AND channel_id = ?2 AND last_message_ns <= ?3 "
    "AND (last_message_ns < ?3 OR conversation_id < ?4 OR ?5 IS NULL) "
    "ORDER BY last_message_ns DESC, conversation_id DESC LIMIT ?6"};

// The member as written: the level new_posts in its stored form, whichever way the
// record holds it.
ChannelMemberRecord normal_member(ChannelMemberRecord m) {
  if (m.notify == NotifyLevel::NewPosts) m.set_notify_level(NotifyLevel::NewPosts);
  return m;
}

StoreResult<void> write_member(Tx& tx, const ChannelMemberRecord& m) {
  return without_count(
      tx.run(kPutMember, m.organisation_id, m.workspace_id, m.channel_id, m.user_id, write_record(normal_member(m))));
}

StoreResult<void> write_channel(Tx& tx, const ChannelRecord& c, const std::string& key) {
  return without_count(tx.run(kPutChannel, c.organisation_id, c.workspace_id, c.id, key, write_record(c)));
}

class SqliteChannelStore final : public SqliteBacked<ChannelStore> {
 public:
  using SqliteBacked::SqliteBacked;

  StoreResult<CreateChannelOutcome> create_channel(const ChannelRecord& channel,
                                                   std::span<const ChannelMemberRecord> members,
                                                   std::span<const OutboxEvent> effects) override {
    const std::string key = name_key(channel.name);
    return db().write([&](Tx& tx) -> StoreResult<CreateChannelOutcome> {
      auto existing = tx.one(kChannelIdExists, channel.organisation_id, channel.id);
      if (!existing) return std::unexpected(std::move(existing.error()));
      if (*existing) return ChannelAlreadyExists{};
      auto holder = tx.one(kNameHolder, channel.organisation_id, channel.workspace_id, key);
      if (!holder) return std::unexpected(std::move(holder.error()));
      if (*holder) return ChannelNameTaken{std::move(**holder)};
      if (auto written = write_channel(tx, channel, key); !written) return std::unexpected(std::move(written.error()));
      for (const ChannelMemberRecord& m : members) {
        if (auto written = write_member(tx, m); !written) return std::unexpected(std::move(written.error()));
      }
      if (auto recorded = tx.commit_effects(effects); !recorded) return std::unexpected(std::move(recorded.error()));
      return ChannelCreated{};
    });
  }

  StoreResult<std::optional<ChannelRecord>> get_channel(std::string_view organisation_id,
                                                        std::string_view channel_id) override {
    return db().read([&](Read& r) { return r.one(kChannel, organisation_id, channel_id); });
  }

  StoreResult<std::vector<ChannelRecord>> list_channels(std::string_view organisation_id,
                                                        std::string_view workspace_id) override {
    return db().read([&](Read& r) { return r.all(kChannels, organisation_id, workspace_id); });
  }

  StoreResult<std::optional<std::string>> update_channel(const ChannelRecord& channel,
                                                         std::span<const OutboxEvent> effects) override {
    const std::string key = name_key(channel.name);
    return db().write([&](Tx& tx) -> StoreResult<std::optional<std::string>> {
      auto holder = tx.one(kNameHolder, channel.organisation_id, channel.workspace_id, key);
      if (!holder) return std::unexpected(std::move(holder.error()));
      if (*holder && **holder != channel.id) return std::optional<std::string>(std::move(**holder));
      if (auto written = write_channel(tx, channel, key); !written) return std::unexpected(std::move(written.error()));
      if (auto recorded = tx.commit_effects(effects); !recorded) return std::unexpected(std::move(recorded.error()));
      return std::optional<std::string>();
    });
  }

  StoreResult<void> delete_channel(const ChannelRecord& channel, std::span<const OutboxEvent> effects) override {
    return db().write(effects, [&](Tx& tx) -> StoreResult<void> {
      for (const Sql<2>* statement : {&kDeleteChannel, &kDeleteChannelMembers, &kDeleteChannelThreads}) {
        if (auto deleted = tx.run(*statement, channel.organisation_id, channel.id); !deleted)
          return std::unexpected(std::move(deleted.error()));
      }
      return {};
    });
  }

  StoreResult<std::vector<ChannelMemberRecord>> list_channel_members(std::string_view organisation_id,
                                                                     std::string_view channel_id) override {
    return db().read([&](Read& r) { return r.all(kMembers, organisation_id, channel_id); });
  }

  StoreResult<std::optional<ChannelMemberRecord>> get_channel_member(std::string_view organisation_id,
                                                                     std::string_view channel_id,
                                                                     std::string_view user_id) override {
    return db().read([&](Read& r) { return r.one(kMember, organisation_id, channel_id, user_id); });
  }

  StoreResult<void> put_channel_members(std::span<const ChannelMemberRecord> members,
                                        std::span<const OutboxEvent> effects) override {
    return db().write(effects, [&](Tx& tx) -> StoreResult<void> {
      for (const ChannelMemberRecord& m : members) {
        if (auto written = write_member(tx, m); !written) return written;
      }
      return {};
    });
  }

  StoreResult<void> remove_channel_member(const ChannelMemberRecord& m, std::span<const OutboxEvent> effects) override {
    return db().write(effects, [&](Tx& tx) {
      return without_count(tx.run(kDeleteMember, m.organisation_id, m.channel_id, m.user_id));
    });
  }

  StoreResult<std::vector<std::string>> list_user_channels(std::string_view organisation_id,
                                                           std::string_view workspace_id,
                                                           std::string_view user_id) override {
    return db().read([&](Read& r) { return r.all(kUserChannels, organisation_id, workspace_id, user_id); });
  }

  StoreResult<void> link_conversation(std::string_view organisation_id, std::string_view,
                                      std::string_view channel_id, std::string_view conversation_id,
                                      Timestamp last_message_at, Duration min_interval) override {
    const std::int64_t at_ns = unix_nanos(floor_to_millis(last_message_at));
    const __int128 interval = static_cast<__int128>(min_interval.seconds) * 1'000'000'000 + min_interval.nanos;
    return db().write([&](Tx& tx) -> StoreResult<void> {
      auto stored = tx.one(kThread, organisation_id, conversation_id);
      if (!stored) return std::unexpected(std::move(stored.error()));
      if (*stored && std::get<0>(**stored) == channel_id) {
        const __int128 ahead = static_cast<__int128>(at_ns) - std::get<1>(**stored);
        if (ahead <= 0 || ahead < interval) return {};
      }
      return without_count(tx.run(kPutThread, organisation_id, channel_id, conversation_id, at_ns));
    });
  }

  StoreResult<void> unlink_conversation(std::string_view organisation_id, std::string_view,
                                        std::string_view conversation_id) override {
    return db().write(
        [&](Tx& tx) { return without_count(tx.run(kDeleteThread, organisation_id, conversation_id)); });
  }

  StoreResult<Page<ConversationActivity>> list_channel_conversations(std::string_view organisation_id,
                                                                     std::string_view channel_id,
                                                                     const PageRequest& page) override {
    if (page.limit == 0) return Page<ConversationActivity>{};
    std::int64_t at_ns = kMaxNs;
    std::string at_id;
    std::optional<std::string_view> given;
    if (page.cursor) {
      if (auto cursor = parse_activity_cursor(*page.cursor)) {
        at_ns = unix_nanos(cursor->at);
        at_id = std::move(cursor->id);
        given = "cursor";
      }
    }
    return page_of(mapped<ConversationActivity>(db().read([&](Read& r) {
                     return r.all(kThreadsBefore, organisation_id, channel_id, at_ns, at_id, given, page_rows(page));
                   }),
                                                [](std::tuple<std::string, std::int64_t> row) {
                                                  return ConversationActivity{std::move(std::get<0>(row)),
                                                                              time_from_ns_column(std::get<1>(row))};
                                                }),
                   page, [](const ConversationActivity& a) {
                     return format_activity_cursor(a.last_message_at, a.conversation_id);
                   });
  }
};

}  // namespace

std::shared_ptr<ChannelStore> make_channel_store(std::shared_ptr<SqliteStore> store) {
  return std::make_shared<SqliteChannelStore>(std::move(store));
}

}  // namespace rux::store::sqlite
