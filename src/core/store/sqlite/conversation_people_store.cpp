// ConversationPeopleStore over SQLite, in the tables of the people schema:
//   conversation_participants   (organisation_id, conversation_id, participant_key -> user_id, body)
//   conversation_member_entries (organisation_id, workspace_id, user_id, conversation_id -> kind,
//                                peer_key, notify, last_message_ns)
//   conversations_by_workspace  (organisation_id, conversation_id -> workspace_id, last_message_ns)
//   messages_by_author, mentions_by_user, message_reactions, notifications,
//   user_profiles, workspace_agent_profiles, workspace_conversation_settings
// and, for the conversation-wide operations, `conversations` and `conversation_messages`.
//
// Activity times (member entries, the space index, mentions) are written floored to
// whole milliseconds. The page cursor carries whole milliseconds only; with finer stored
// times, rows of the last row's millisecond that sort after it in the tie-break but
// before it in time would be skipped by the next page. Flooring on write makes the
// cursor's position exact.
//
// Keyset pages put the time bound first as a plain range (`last_message_ns <= ?`) so that
// an index on the time serves it and a later page costs what the first one does.
#include <algorithm>
#include <limits>
#include <tuple>
#include <utility>

#include "core/store/activity_cursor.hpp"
#include "core/store/conversation_people_store.hpp"
#include "core/store/sqlite/conversation_rows.hpp"
#include "core/store/sqlite/sqlite_store.hpp"
#include "core/store/sqlite/sqlite_stores.hpp"
#include "core/store/sqlite/unix_nanos.hpp"

namespace rux::store::sqlite {

namespace {

constexpr std::int64_t kMaxNs = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kNanosPerMilli = 1'000'000;

// An activity time as stored: nanoseconds floored to a whole millisecond (toward the
// past), or toward zero at the lowest end, where flooring would leave the 64-bit range.
std::int64_t activity_ns(Timestamp t) {
  const std::int64_t ns = unix_nanos(t);
  std::int64_t ms = ns / kNanosPerMilli;
  if (ns % kNanosPerMilli < 0 && ms > std::numeric_limits<std::int64_t>::min() / kNanosPerMilli) --ms;
  return ms * kNanosPerMilli;
}

// Where a keyset page starts: none for the first page (or a cursor that does not parse).
struct ActivityPosition {
  std::int64_t ns = kMaxNs;
  std::string id;
  bool given = false;
};

ActivityPosition activity_position(const PageRequest& page) {
  if (!page.cursor) return {};
  auto cursor = parse_activity_cursor(*page.cursor);
  if (!cursor) return {};
  return ActivityPosition{unix_nanos(cursor->at), std::move(cursor->id), true};
}

// The `?n IS NULL` argument of the keyset clauses: NULL for the first page.
std::optional<std::string_view> cursor_flag(const ActivityPosition& position) {
  if (!position.given) return std::nullopt;
  return std::string_view("cursor");
}

// --- participants ------------------------------------------------------------------------

constexpr Query<ParticipantRecord, 2> kParticipants{
    "a participant",
    "SELECT body FROM conversation_participants WHERE organisation_id = ?1 AND conversation_id = ?2 "
    "ORDER BY participant_key"};
constexpr Query<ParticipantRecord, 3> kParticipant{
    "a participant",
    "SELECT body FROM conversation_participants "
    "WHERE organisation_id = ?1 AND conversation_id = ?2 AND participant_key = ?3"};
constexpr Sql<5> kPutParticipant{
    "INSERT OR REPLACE INTO conversation_participants "
    "(organisation_id, conversation_id, participant_key, user_id, body) VALUES (?1, ?2, ?3, ?4, ?5)"};
constexpr Query<ParticipantRecord, 2> kUserParticipants{
    "a participant", "SELECT body FROM conversation_participants WHERE organisation_id = ?1 AND user_id = ?2"};
constexpr Sql<3> kDeleteParticipant{
    "DELETE FROM conversation_participants "
    "WHERE organisation_id = ?1 AND conversation_id = ?2 AND participant_key = ?3"};
constexpr Sql<3> kDeleteUserEntriesOfConversation{
    "DELETE FROM conversation_member_entries WHERE organisation_id = ?1 AND conversation_id = ?2 AND user_id = ?3"};

StoreResult<void> write_participant(Tx& tx, const ParticipantRecord& record) {
  // The level new_posts is stored as "mentions" plus notify_new_posts, whichever way the
  // record holds it.
  if (record.notify == NotifyLevel::NewPosts) {
    ParticipantRecord normal = record;
    normal.set_notify_level(NotifyLevel::NewPosts);
    return write_participant(tx, normal);
  }
  return without_count(tx.run(kPutParticipant, record.organisation_id, record.conversation_id,
                              participant_key(record), participant_user_column(record), write_record(record)));
}

// --- member entries ------------------------------------------------------------------------

using EntryColumns = std::tuple<std::string, std::string, std::string, std::string, std::optional<std::string>,
                                std::optional<std::string>, std::optional<std::string>, std::int64_t>;

constexpr Sql<8> kPutMemberEntry{
    "INSERT OR REPLACE INTO conversation_member_entries "
    "(organisation_id, workspace_id, user_id, conversation_id, kind, peer_key, notify, last_message_ns) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"};
constexpr Query<EntryColumns, 4> kMemberEntry{
    "SELECT organisation_id, workspace_id, user_id, conversation_id, kind, peer_key, notify, last_message_ns "
    "FROM conversation_member_entries "
    "WHERE organisation_id = ?1 AND workspace_id = ?2 AND user_id = ?3 AND conversation_id = ?4"};
constexpr Query<EntryColumns, 7> kMemberEntriesBefore{
    "SELECT organisation_id, workspace_id, user_id, conversation_id, kind, peer_key, notify, last_message_ns "
    "FROM conversation_member_entries "
    "WHERE organisation_id = ?1 AND workspace_id = ?2 AND user_id = ?3 AND last_message_ns <= ?4 "
    "AND (last_message_ns < ?4 OR conversation_id < ?5 OR ?6 IS NULL) "
    "ORDER BY last_message_ns DESC, conversation_id DESC LIMIT ?7"};

ConversationMemberEntry entry_of(EntryColumns row) {
  auto& [org, space, user, conversation, kind, peer, notify, ns] = row;
  ConversationMemberEntry e;
  e.organisation_id = std::move(org);
  e.workspace_id = std::move(space);
  e.user_id = std::move(user);
  e.conversation_id = std::move(conversation);
  e.kind = member_entry_kind_column(kind);
  e.peer_key = std::move(peer);
  e.notify = notify_level_column(notify);
  e.last_message_at = time_from_ns_column(ns);
  return e;
}

template <class Optional>
std::optional<std::string_view> enum_column(const Optional& value) {
  if (!value) return std::nullopt;
  return enum_text(*value);
}

// --- activity, authors, mentions ---------------------------------------------------------------

constexpr Sql<6> kTouchMemberEntry{
    "UPDATE conversation_member_entries SET last_message_ns = ?1 "
    "WHERE organisation_id = ?2 AND workspace_id = ?3 AND user_id = ?4 AND conversation_id = ?5 "
    "AND last_message_ns < ?1 AND last_message_ns <= ?6"};
constexpr Query<std::int64_t, 2> kSpaceIndexTime{
    "SELECT last_message_ns FROM conversations_by_workspace WHERE organisation_id = ?1 AND conversation_id = ?2"};
constexpr Sql<4> kPutSpaceIndex{
    "INSERT OR REPLACE INTO conversations_by_workspace (organisation_id, workspace_id, conversation_id, "
    "last_message_ns) VALUES (?1, ?2, ?3, ?4)"};
constexpr Query<std::tuple<std::string, std::int64_t>, 6> kSpaceActivityBefore{
    "SELECT conversation_id, last_message_ns FROM conversations_by_workspace "
    "WHERE organisation_id = ?1 AND workspace_id = ?2 AND last_message_ns <= ?3 "
    "AND (last_message_ns < ?3 OR conversation_id < ?4 OR ?5 IS NULL) "
    "ORDER BY last_message_ns DESC, conversation_id DESC LIMIT ?6"};

constexpr Sql<7> kIndexAuthor{
    "INSERT INTO messages_by_author "
    "(organisation_id, user_id, conversation_id, message_id, authored, acted_for, created_ns) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) "
    "ON CONFLICT (organisation_id, user_id, conversation_id, message_id) "
    "DO UPDATE SET authored = max(authored, excluded.authored), acted_for = max(acted_for, excluded.acted_for)"};
constexpr Sql<5> kPutMention{
    "INSERT OR REPLACE INTO mentions_by_user (organisation_id, user_id, conversation_id, message_id, mentioned_ns) "
    "VALUES (?1, ?2, ?3, ?4, ?5)"};
constexpr Query<std::tuple<std::string, std::string, bool, bool, std::int64_t>, 2> kAuthoredMessages{
    "SELECT conversation_id, message_id, authored, acted_for, created_ns FROM messages_by_author "
    "WHERE organisation_id = ?1 AND user_id = ?2 ORDER BY conversation_id, message_id"};
// Equal times are ordered by (conversation_id, message_id) as a pair, so ids holding a
// '/' or of different lengths still page in the order of the statement.
constexpr Query<std::tuple<std::int64_t, std::string, std::string>, 7> kMentionsBefore{
    "SELECT mentioned_ns, conversation_id, message_id FROM mentions_by_user "
    "WHERE organisation_id = ?1 AND user_id = ?2 AND mentioned_ns <= ?3 "
    "AND (mentioned_ns < ?3 OR (conversation_id, message_id) < (?4, ?5) OR ?6 IS NULL) "
    "ORDER BY mentioned_ns DESC, conversation_id DESC, message_id DESC LIMIT ?7"};
constexpr Sql<2> kDeleteUserAuthorRows{"DELETE FROM messages_by_author WHERE organisation_id = ?1 AND user_id = ?2"};
constexpr Sql<2> kDeleteUserMentions{"DELETE FROM mentions_by_user WHERE organisation_id = ?1 AND user_id = ?2"};
constexpr Sql<4> kDeleteMention{
    "DELETE FROM mentions_by_user "
    "WHERE organisation_id = ?1 AND user_id = ?2 AND conversation_id = ?3 AND message_id = ?4"};

constexpr Query<ConversationRecord, 3> kConversationsAfter{
    "a conversation",
    "SELECT body FROM conversations WHERE organisation_id = ?1 AND (?2 IS NULL OR id > ?2) ORDER BY id LIMIT ?3"};
constexpr Query<std::string, 3> kMessageIdAtSeq{
    "SELECT id FROM conversation_messages WHERE organisation_id = ?1 AND conversation_id = ?2 AND seq = ?3"};

// The people rows of one conversation, the participants last.
constexpr Sql<2> kDeleteConversationMentions{
    "DELETE FROM mentions_by_user WHERE organisation_id = ?1 AND conversation_id = ?2"};
constexpr Sql<2> kDeleteConversationAuthorRows{
    "DELETE FROM messages_by_author WHERE organisation_id = ?1 AND conversation_id = ?2"};
constexpr Sql<2> kDeleteConversationReactions{
    "DELETE FROM message_reactions WHERE organisation_id = ?1 AND conversation_id = ?2"};
constexpr Sql<2> kDeleteConversationSpaceIndex{
    "DELETE FROM conversations_by_workspace WHERE organisation_id = ?1 AND conversation_id = ?2"};
constexpr Sql<2> kDeleteConversationEntries{
    "DELETE FROM conversation_member_entries WHERE organisation_id = ?1 AND conversation_id = ?2"};
constexpr Sql<2> kDeleteConversationParticipants{
    "DELETE FROM conversation_participants WHERE organisation_id = ?1 AND conversation_id = ?2"};
constexpr const Sql<2>* kConversationPeopleDeletes[] = {
    &kDeleteConversationMentions,  &kDeleteConversationAuthorRows, &kDeleteConversationReactions,
    &kDeleteConversationSpaceIndex, &kDeleteConversationEntries,    &kDeleteConversationParticipants};

// --- reactions and notifications ----------------------------------------------------------------

constexpr Query<std::tuple<std::string, std::string, std::string, std::int64_t>, 2> kReactions{
    "SELECT message_id, participant_key, emoji, reacted_ns FROM message_reactions "
    "WHERE organisation_id = ?1 AND conversation_id = ?2 ORDER BY message_id, participant_key, emoji"};
constexpr Sql<6> kPutReaction{
    "INSERT OR REPLACE INTO message_reactions "
    "(organisation_id, conversation_id, message_id, participant_key, emoji, reacted_ns) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)"};
constexpr Sql<5> kDeleteReaction{
    "DELETE FROM message_reactions WHERE organisation_id = ?1 AND conversation_id = ?2 "
    "AND message_id = ?3 AND participant_key = ?4 AND emoji = ?5"};

constexpr Sql<5> kPutNotification{
    "INSERT OR REPLACE INTO notifications (organisation_id, user_id, id, expires_ns, body) "
    "VALUES (?1, ?2, ?3, ?4, ?5)"};
constexpr Query<NotificationRecord, 4> kLiveNotification{
    "a notification",
    "SELECT body FROM notifications WHERE organisation_id = ?1 AND user_id = ?2 AND id = ?3 AND expires_ns > ?4"};
constexpr Query<NotificationRecord, 5> kLiveNotificationsBefore{
    "a notification",
    "SELECT body FROM notifications WHERE organisation_id = ?1 AND user_id = ?2 "
    "AND expires_ns > ?3 AND (?4 IS NULL OR id < ?4) ORDER BY id DESC LIMIT ?5"};
constexpr Sql<2> kDeleteUserNotifications{"DELETE FROM notifications WHERE organisation_id = ?1 AND user_id = ?2"};

// --- profiles and space settings ------------------------------------------------------------------

constexpr Query<UserProfileRecord, 2> kUserProfile{
    "a user profile", "SELECT body FROM user_profiles WHERE organisation_id = ?1 AND user_id = ?2"};
constexpr Sql<3> kPutUserProfile{
    "INSERT OR REPLACE INTO user_profiles (organisation_id, user_id, body) VALUES (?1, ?2, ?3)"};
constexpr Sql<2> kDeleteUserProfile{"DELETE FROM user_profiles WHERE organisation_id = ?1 AND user_id = ?2"};
constexpr Query<AgentProfileRecord, 3> kAgentProfile{
    "an agent profile",
    "SELECT body FROM workspace_agent_profiles WHERE organisation_id = ?1 AND workspace_id = ?2 AND agent_id = ?3"};
constexpr Sql<4> kPutAgentProfile{
    "INSERT OR REPLACE INTO workspace_agent_profiles (organisation_id, workspace_id, agent_id, body) "
    "VALUES (?1, ?2, ?3, ?4)"};
constexpr Query<WorkspaceConversationSettingsRecord, 2> kSpaceSettings{
    "space conversation settings",
    "SELECT body FROM workspace_conversation_settings WHERE organisation_id = ?1 AND workspace_id = ?2"};
constexpr Sql<3> kPutSpaceSettings{
    "INSERT OR REPLACE INTO workspace_conversation_settings (organisation_id, workspace_id, body) "
    "VALUES (?1, ?2, ?3)"};
constexpr Sql<2> kDeleteSpaceAgentProfiles{
    "DELETE FROM workspace_agent_profiles WHERE organisation_id = ?1 AND workspace_id = ?2"};
constexpr Sql<2> kDeleteSpaceSettings{
    "DELETE FROM workspace_conversation_settings WHERE organisation_id = ?1 AND workspace_id = ?2"};

class SqliteConversationPeopleStore final : public SqliteBacked<ConversationPeopleStore> {
 public:
  using SqliteBacked::SqliteBacked;

  // --- participants and member entries --------------------------------------------------

  StoreResult<std::vector<ParticipantRecord>> list_participants(std::string_view organisation_id,
                                                                std::string_view conversation_id) override {
    return db().read([&](Read& r) { return r.all(kParticipants, organisation_id, conversation_id); });
  }

  StoreResult<std::optional<ParticipantRecord>> get_participant(std::string_view organisation_id,
                                                                std::string_view conversation_id,
                                                                std::string_view key) override {
    return db().read([&](Read& r) { return r.one(kParticipant, organisation_id, conversation_id, key); });
  }

  StoreResult<void> put_participants(std::span<const ParticipantRecord> participants,
                                     std::span<const OutboxEvent> effects) override {
    return db().write(effects, [&](Tx& tx) -> StoreResult<void> {
      for (const ParticipantRecord& p : participants) {
        if (auto written = write_participant(tx, p); !written) return written;
      }
      return {};
    });
  }

  StoreResult<std::vector<std::string>> insert_missing_participants(
      std::span<const ParticipantRecord> participants) override {
    return db().write([&](Tx& tx) -> StoreResult<std::vector<std::string>> {
      std::vector<std::string> inserted;
      for (const ParticipantRecord& p : participants) {
        std::string key = participant_key(p);
        auto stored = tx.one(kParticipant, p.organisation_id, p.conversation_id, key);
        if (!stored) return std::unexpected(std::move(stored.error()));
        if (*stored) continue;
        if (auto written = write_participant(tx, p); !written) return std::unexpected(std::move(written.error()));
        inserted.push_back(std::move(key));
      }
      return inserted;
    });
  }

  StoreResult<bool> set_participant_state(std::string_view organisation_id, std::string_view conversation_id,
                                          std::string_view key, ParticipantState state, Timestamp updated_at,
                                          std::span<const OutboxEvent> effects) override {
    // The effects go through the transaction only once a participant is rewritten.
    return db().write([&](Tx& tx) -> StoreResult<bool> {
      auto stored = tx.one(kParticipant, organisation_id, conversation_id, key);
      if (!stored) return std::unexpected(std::move(stored.error()));
      if (!*stored) return false;
      ParticipantRecord& p = **stored;
      p.state = state;
      p.updated_at = updated_at;
      if (auto written = write_participant(tx, p); !written) return std::unexpected(std::move(written.error()));
      if (auto recorded = tx.commit_effects(effects); !recorded) return std::unexpected(std::move(recorded.error()));
      return true;
    });
  }

  StoreResult<std::vector<UserParticipation>> list_user_participations(std::string_view organisation_id,
                                                                       std::string_view user_id) override {
    auto participations = mapped<UserParticipation>(
        db().read([&](Read& r) { return r.all(kUserParticipants, organisation_id, user_id); }),
        [](ParticipantRecord p) {
          return UserParticipation{std::move(p.workspace_id), std::move(p.conversation_id), p.state};
        });
    if (participations) {
      std::sort(participations->begin(), participations->end(), [](const auto& a, const auto& b) {
        return std::tie(a.workspace_id, a.conversation_id) < std::tie(b.workspace_id, b.conversation_id);
      });
    }
    return participations;
  }

  StoreResult<void> put_member_entry(const ConversationMemberEntry& e) override {
    return db().write([&](Tx& tx) {
      return without_count(tx.run(kPutMemberEntry, e.organisation_id, e.workspace_id, e.user_id, e.conversation_id,
                                  enum_column(e.kind), e.peer_key, enum_column(e.notify),
                                  activity_ns(e.last_message_at)));
    });
  }

  StoreResult<std::optional<ConversationMemberEntry>> get_member_entry(std::string_view organisation_id,
                                                                       std::string_view workspace_id,
                                                                       std::string_view user_id,
                                                                       std::string_view conversation_id) override {
    auto row = db().read(
        [&](Read& r) { return r.one(kMemberEntry, organisation_id, workspace_id, user_id, conversation_id); });
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return std::nullopt;
    return entry_of(std::move(**row));
  }

  StoreResult<Page<ConversationMemberEntry>> list_member_entries(std::string_view organisation_id,
                                                                 std::string_view workspace_id,
                                                                 std::string_view user_id,
                                                                 const PageRequest& page) override {
    if (page.limit == 0) return Page<ConversationMemberEntry>{};
    const ActivityPosition at = activity_position(page);
    return page_of(mapped<ConversationMemberEntry>(db().read([&](Read& r) {
                     return r.all(kMemberEntriesBefore, organisation_id, workspace_id, user_id, at.ns, at.id,
                                  cursor_flag(at), page_rows(page));
                   }),
                                                   entry_of),
                   page, [](const ConversationMemberEntry& e) {
                     return format_activity_cursor(e.last_message_at, e.conversation_id);
                   });
  }

  // --- activity, authors and mentions -------------------------------------------------------

  StoreResult<TouchOutcome> touch_conversation(const ConversationTouch& touch) override {
    const std::int64_t at_ns = activity_ns(touch.at);
    const __int128 interval_wide = static_cast<__int128>(touch.min_interval.seconds) * 1'000'000'000 +
                                   touch.min_interval.nanos;
    const std::int64_t interval = interval_wide > kMaxNs ? kMaxNs : static_cast<std::int64_t>(interval_wide);
    std::int64_t bound = 0;
    if (__builtin_sub_overflow(at_ns, interval, &bound)) bound = std::numeric_limits<std::int64_t>::min();
    return db().write([&](Tx& tx) -> StoreResult<TouchOutcome> {
      TouchOutcome outcome;
      for (const std::string& user_id : touch.user_ids) {
        auto changed = tx.run(kTouchMemberEntry, at_ns, touch.organisation_id, touch.workspace_id, user_id,
                              touch.conversation_id, bound);
        if (!changed) return std::unexpected(std::move(changed.error()));
        ++(*changed > 0 ? outcome.touched : outcome.unchanged);
      }
      if (touch.index_space) {
        auto stored = tx.one(kSpaceIndexTime, touch.organisation_id, touch.conversation_id);
        if (!stored) return std::unexpected(std::move(stored.error()));
        const bool move = !*stored || [&] {
          const __int128 ahead = static_cast<__int128>(at_ns) - **stored;
          return ahead > 0 && ahead >= interval;
        }();
        if (move) {
          if (auto written = tx.run(kPutSpaceIndex, touch.organisation_id, touch.workspace_id, touch.conversation_id,
                                    at_ns);
              !written)
            return std::unexpected(std::move(written.error()));
          ++outcome.touched;
        } else {
          ++outcome.unchanged;
        }
      }
      return outcome;
    });
  }

  StoreResult<void> put_space_conversation_index(std::string_view organisation_id, std::string_view workspace_id,
                                                 std::string_view conversation_id,
                                                 Timestamp last_message_at) override {
    return db().write([&](Tx& tx) {
      return without_count(
          tx.run(kPutSpaceIndex, organisation_id, workspace_id, conversation_id, activity_ns(last_message_at)));
    });
  }

  StoreResult<Page<ConversationActivity>> list_space_conversations_by_activity(std::string_view organisation_id,
                                                                               std::string_view workspace_id,
                                                                               const PageRequest& page) override {
    if (page.limit == 0) return Page<ConversationActivity>{};
    const ActivityPosition at = activity_position(page);
    return page_of(mapped<ConversationActivity>(db().read([&](Read& r) {
                     return r.all(kSpaceActivityBefore, organisation_id, workspace_id, at.ns, at.id, cursor_flag(at),
                                  page_rows(page));
                   }),
                                                [](std::tuple<std::string, std::int64_t> row) {
                                                  return ConversationActivity{std::move(std::get<0>(row)),
                                                                              time_from_ns_column(std::get<1>(row))};
                                                }),
                   page, [](const ConversationActivity& a) {
                     return format_activity_cursor(a.last_message_at, a.conversation_id);
                   });
  }

  StoreResult<void> index_message_author(const MessageAuthorIndex& index) override {
    const std::int64_t created_ns = unix_nanos(index.created_at);
    return db().write([&](Tx& tx) -> StoreResult<void> {
      const auto author_row = [&](const std::string& user_id, bool authored) {
        return without_count(tx.run(kIndexAuthor, index.organisation_id, user_id, index.conversation_id,
                                    index.message_id, authored, !authored, created_ns));
      };
      if (index.author_user_id) {
        if (auto written = author_row(*index.author_user_id, true); !written) return written;
      }
      if (index.acting_for_user_id) {
        if (auto written = author_row(*index.acting_for_user_id, false); !written) return written;
      }
      const std::int64_t mentioned_ns = activity_ns(index.created_at);
      for (const std::string& user_id : index.mentioned_user_ids) {
        if (auto written = tx.run(kPutMention, index.organisation_id, user_id, index.conversation_id,
                                  index.message_id, mentioned_ns);
            !written)
          return std::unexpected(std::move(written.error()));
      }
      return {};
    });
  }

  StoreResult<std::vector<AuthoredMessage>> list_messages_by_author(std::string_view organisation_id,
                                                                    std::string_view user_id) override {
    return mapped<AuthoredMessage>(
        db().read([&](Read& r) { return r.all(kAuthoredMessages, organisation_id, user_id); }), [](auto row) {
          auto& [conversation, message, authored, acted_for, ns] = row;
          return AuthoredMessage{std::move(conversation), std::move(message), authored, acted_for,
                                 time_from_ns_column(ns)};
        });
  }

  StoreResult<Page<UserMention>> list_mentions(std::string_view organisation_id, std::string_view user_id,
                                               const PageRequest& page) override {
    if (page.limit == 0) return Page<UserMention>{};
    ActivityPosition at = activity_position(page);
    // The cursor's id is `<conversation id>/<message id>`; without a '/' it is no cursor.
    std::string conversation_id;
    std::string message_id;
    if (at.given) {
      const std::size_t slash = at.id.find('/');
      if (slash == std::string::npos) {
        at = {};
      } else {
        conversation_id = at.id.substr(0, slash);
        message_id = at.id.substr(slash + 1);
      }
    }
    return page_of(mapped<UserMention>(db().read([&](Read& r) {
                     return r.all(kMentionsBefore, organisation_id, user_id, at.ns, conversation_id, message_id,
                                  cursor_flag(at), page_rows(page));
                   }),
                                       [](std::tuple<std::int64_t, std::string, std::string> row) {
                                         auto& [ns, conversation, message] = row;
                                         return UserMention{time_from_ns_column(ns), std::move(conversation),
                                                            std::move(message)};
                                       }),
                   page, [](const UserMention& m) {
                     return format_activity_cursor(m.mentioned_at, m.conversation_id + "/" + m.message_id);
                   });
  }

  StoreResult<void> erase_user_activity(std::string_view organisation_id, std::string_view user_id) override {
    return db().write([&](Tx& tx) -> StoreResult<void> {
      if (auto deleted = tx.run(kDeleteUserAuthorRows, organisation_id, user_id); !deleted)
        return std::unexpected(std::move(deleted.error()));
      return without_count(tx.run(kDeleteUserMentions, organisation_id, user_id));
    });
  }

  StoreResult<void> delete_mentions(std::string_view organisation_id,
                                    std::span<const MentionEntry> mentions) override {
    return db().write([&](Tx& tx) -> StoreResult<void> {
      for (const MentionEntry& m : mentions) {
        if (auto deleted = tx.run(kDeleteMention, organisation_id, m.user_id, m.conversation_id, m.message_id);
            !deleted)
          return std::unexpected(std::move(deleted.error()));
      }
      return {};
    });
  }

  StoreResult<Page<ConversationRecord>> list_conversations_page(std::string_view organisation_id,
                                                                const PageRequest& page) override {
    if (page.limit == 0) return Page<ConversationRecord>{};
    return page_of(
        db().read([&](Read& r) { return r.all(kConversationsAfter, organisation_id, page.cursor, page_rows(page)); }),
        page, [](const ConversationRecord& c) { return c.id; });
  }

  StoreResult<bool> update_conversation_record(std::string_view organisation_id, std::string_view conversation_id,
                                               const ConversationRecordPatch& patch) override {
    return db().write([&](Tx& tx) -> StoreResult<bool> {
      auto stored = load_conversation(tx, organisation_id, conversation_id);
      if (!stored) return std::unexpected(std::move(stored.error()));
      if (!*stored) return false;
      ConversationRecord& c = **stored;
      c.visibility = std::string(enum_text(patch.visibility));
      c.created_by = patch.created_by;
      c.status = patch.status;
      if (patch.last_message_at) c.last_message_at = patch.last_message_at;
      if (auto written = write_conversation_row(tx, c); !written) return std::unexpected(std::move(written.error()));
      return true;
    });
  }

  StoreResult<bool> confirm_message_author(std::string_view organisation_id, std::string_view conversation_id,
                                           std::int64_t seq, std::string_view message_id,
                                           const MessageAuthor&) override {
    auto id = db().read([&](Read& r) { return r.one(kMessageIdAtSeq, organisation_id, conversation_id, seq); });
    if (!id) return std::unexpected(std::move(id.error()));
    return *id && **id == message_id;
  }

  StoreResult<void> remove_participant(const ConversationRecord& conversation, std::string_view user_id,
                                       std::span<const OutboxEvent> effects) override {
    const std::string key = "user:" + std::string(user_id);
    return db().write(effects, [&](Tx& tx) -> StoreResult<void> {
      if (auto deleted = tx.run(kDeleteParticipant, conversation.organisation_id, conversation.id, key); !deleted)
        return std::unexpected(std::move(deleted.error()));
      return without_count(
          tx.run(kDeleteUserEntriesOfConversation, conversation.organisation_id, conversation.id, user_id));
    });
  }

  StoreResult<void> delete_conversation_people(const ConversationRecord& conversation,
                                               std::span<const ParticipantRecord>) override {
    return db().write([&](Tx& tx) -> StoreResult<void> {
      for (const Sql<2>* statement : kConversationPeopleDeletes) {
        if (auto deleted = tx.run(*statement, conversation.organisation_id, conversation.id); !deleted)
          return std::unexpected(std::move(deleted.error()));
      }
      return {};
    });
  }

  // --- reactions and notifications ------------------------------------------------------------

  StoreResult<std::vector<MessageReaction>> list_reactions(std::string_view organisation_id,
                                                           std::string_view conversation_id) override {
    return mapped<MessageReaction>(
        db().read([&](Read& r) { return r.all(kReactions, organisation_id, conversation_id); }), [&](auto row) {
          auto& [message, key, emoji, ns] = row;
          return MessageReaction{std::string(organisation_id), std::string(conversation_id), std::move(message),
                                 std::move(key), std::move(emoji), time_from_ns_column(ns)};
        });
  }

  StoreResult<void> add_reaction(const MessageReaction& r, std::span<const OutboxEvent> effects) override {
    return db().write(effects, [&](Tx& tx) {
      return without_count(tx.run(kPutReaction, r.organisation_id, r.conversation_id, r.message_id,
                                  r.participant_key, r.emoji, unix_nanos(r.reacted_at)));
    });
  }

  StoreResult<void> remove_reaction(const MessageReaction& r, std::span<const OutboxEvent> effects) override {
    return db().write(effects, [&](Tx& tx) {
      return without_count(
          tx.run(kDeleteReaction, r.organisation_id, r.conversation_id, r.message_id, r.participant_key, r.emoji));
    });
  }

  StoreResult<void> put_notification(const NotificationRecord& n, std::span<const OutboxEvent> effects) override {
    return db().write(effects, [&](Tx& tx) {
      return without_count(
          tx.run(kPutNotification, n.organisation_id, n.user_id, n.id, unix_nanos(n.expires_at), write_record(n)));
    });
  }

  StoreResult<std::optional<NotificationRecord>> get_notification(std::string_view organisation_id,
                                                                  std::string_view user_id,
                                                                  std::string_view id) override {
    return db().read([&](Read& r) {
      return r.one(kLiveNotification, organisation_id, user_id, id, unix_nanos(r.now()));
    });
  }

  StoreResult<Page<NotificationRecord>> list_notifications(std::string_view organisation_id,
                                                           std::string_view user_id, const PageRequest& page) override {
    if (page.limit == 0) return Page<NotificationRecord>{};
    return page_of(db().read([&](Read& r) {
                     return r.all(kLiveNotificationsBefore, organisation_id, user_id, unix_nanos(r.now()), page.cursor,
                                  page_rows(page));
                   }),
                   page, [](const NotificationRecord& n) { return n.id; });
  }

  StoreResult<void> delete_user_notifications(std::string_view organisation_id, std::string_view user_id) override {
    return db().write([&](Tx& tx) { return without_count(tx.run(kDeleteUserNotifications, organisation_id, user_id)); });
  }

  // --- profiles and space settings --------------------------------------------------------------

  StoreResult<std::optional<UserProfileRecord>> get_user_profile(std::string_view organisation_id,
                                                                 std::string_view user_id) override {
    return db().read([&](Read& r) { return r.one(kUserProfile, organisation_id, user_id); });
  }

  StoreResult<void> put_user_profile(const UserProfileRecord& p, std::span<const OutboxEvent> effects) override {
    return db().write(effects, [&](Tx& tx) {
      return without_count(tx.run(kPutUserProfile, p.organisation_id, p.user_id, write_record(p)));
    });
  }

  StoreResult<void> delete_user_profile(std::string_view organisation_id, std::string_view user_id) override {
    return db().write([&](Tx& tx) { return without_count(tx.run(kDeleteUserProfile, organisation_id, user_id)); });
  }

  StoreResult<std::optional<AgentProfileRecord>> get_agent_profile(std::string_view organisation_id,
                                                                   std::string_view workspace_id,
                                                                   std::string_view agent_id) override {
    return db().read([&](Read& r) { return r.one(kAgentProfile, organisation_id, workspace_id, agent_id); });
  }

  StoreResult<void> put_agent_profile(const AgentProfileRecord& p, std::span<const OutboxEvent> effects) override {
    return db().write(effects, [&](Tx& tx) {
      return without_count(tx.run(kPutAgentProfile, p.organisation_id, p.workspace_id, p.agent_id, write_record(p)));
    });
  }

  StoreResult<std::optional<WorkspaceConversationSettingsRecord>> get_space_conversation_settings(
      std::string_view organisation_id, std::string_view workspace_id) override {
    return db().read([&](Read& r) { return r.one(kSpaceSettings, organisation_id, workspace_id); });
  }

  StoreResult<void> delete_space_people_settings(std::string_view organisation_id,
                                                 std::string_view workspace_id) override {
    return db().write([&](Tx& tx) -> StoreResult<void> {
      if (auto deleted = tx.run(kDeleteSpaceAgentProfiles, organisation_id, workspace_id); !deleted)
        return std::unexpected(std::move(deleted.error()));
      return without_count(tx.run(kDeleteSpaceSettings, organisation_id, workspace_id));
    });
  }

  StoreResult<void> put_space_conversation_settings(const WorkspaceConversationSettingsRecord& s,
                                                    std::span<const OutboxEvent> effects) override {
    return db().write(effects, [&](Tx& tx) {
      return without_count(tx.run(kPutSpaceSettings, s.organisation_id, s.workspace_id, write_record(s)));
    });
  }
};

}  // namespace

std::shared_ptr<ConversationPeopleStore> make_conversation_people_store(std::shared_ptr<SqliteStore> store) {
  return std::make_shared<SqliteConversationPeopleStore>(std::move(store));
}

}  // namespace rux::store::sqlite
