// SessionStore over SQLite: the `sessions` table, keyed by token hash, with the
// organisation, the user and `expires_ns` beside the JSON body. The key columns are
// rewritten from the record on every write; reads take the record from the body alone.
//
// "Live" is decided by the statement: `expires_ns > now`, with now from the store's
// clock. The compare-and-set updates read and write inside one BEGIN IMMEDIATE
// transaction, so of two callers that read the same `checked_at` exactly one moves it.
#include "core/store/session_store.hpp"

#include "core/store/sqlite/sqlite_store.hpp"
#include "core/store/sqlite/sqlite_stores.hpp"
#include "core/store/sqlite/unix_nanos.hpp"

namespace rux::store::sqlite {

namespace {

constexpr Sql<5> kPutSession{
    "INSERT OR REPLACE INTO sessions (token_hash, organisation_id, user_id, expires_ns, body) "
    "VALUES (?1, ?2, ?3, ?4, ?5)"};
constexpr Query<SessionRecord, 2> kLiveSession{"a session",
                                               "SELECT body FROM sessions WHERE token_hash = ?1 AND expires_ns > ?2"};
constexpr Sql<1> kDeleteSession{"DELETE FROM sessions WHERE token_hash = ?1"};
constexpr Sql<3> kDeleteUserSessions{
    "DELETE FROM sessions WHERE organisation_id = ?1 AND user_id = ?2 AND (?3 IS NULL OR token_hash <> ?3)"};
constexpr Query<SessionRecord, 3> kLiveUserSessions{
    "a session",
    "SELECT body FROM sessions WHERE organisation_id = ?1 AND user_id = ?2 AND expires_ns > ?3 ORDER BY token_hash"};

StoreResult<void> write_session_row(Tx& tx, const SessionRecord& session) {
  return without_count(tx.run(kPutSession, session.token_hash, session.organisation_id, session.user_id,
                              unix_nanos(session.expires_at), write_record(session)));
}

StoreResult<std::optional<SessionRecord>> load_live_session(Read& r, std::string_view token_hash) {
  return r.one(kLiveSession, token_hash, unix_nanos(r.now()));
}

// The shape of the narrow updates: load the live session, let `change` edit it (or
// decline by answering false), write it back. False when there is no live session.
template <class Change>
StoreResult<bool> update_live_session(Tx& tx, std::string_view token_hash, Change change) {
  auto session = load_live_session(tx, token_hash);
  if (!session) return std::unexpected(std::move(session.error()));
  if (!*session || !change(**session)) return false;
  if (auto written = write_session_row(tx, **session); !written) return std::unexpected(std::move(written.error()));
  return true;
}

class SqliteSessionStore final : public SqliteBacked<SessionStore> {
 public:
  using SqliteBacked::SqliteBacked;

  StoreResult<void> create_session(const SessionRecord& session) override {
    return db().write([&](Tx& tx) { return write_session_row(tx, session); });
  }

  StoreResult<bool> update_session_tokens(const SessionRecord& session) override {
    return db().write([&](Tx& tx) {
      return update_live_session(tx, session.token_hash, [&](SessionRecord& stored) {
        stored.refresh_token_enc = session.refresh_token_enc;
        stored.id_token_enc = session.id_token_enc;
        return true;
      });
    });
  }

  StoreResult<bool> mark_session_reauthenticated(std::string_view token_hash, Timestamp at) override {
    return db().write([&](Tx& tx) {
      return update_live_session(tx, token_hash, [&](SessionRecord& stored) {
        stored.reauthenticated_at = at;
        return true;
      });
    });
  }

  StoreResult<std::optional<SessionRecord>> get_session(std::string_view token_hash) override {
    return db().read([&](Read& r) { return load_live_session(r, token_hash); });
  }

  StoreResult<bool> touch_session(std::string_view token_hash, Timestamp read_checked_at,
                                  Timestamp new_checked_at) override {
    return db().write([&](Tx& tx) {
      return update_live_session(tx, token_hash, [&](SessionRecord& stored) {
        if (stored.checked_at != read_checked_at) return false;
        stored.checked_at = new_checked_at;
        return true;
      });
    });
  }

  StoreResult<void> delete_session(std::string_view token_hash) override {
    return db().write([&](Tx& tx) { return delete_row(tx, token_hash); });
  }

  StoreResult<bool> take_session(std::string_view token_hash, Timestamp read_checked_at) override {
    return db().write([&](Tx& tx) -> StoreResult<bool> {
      auto session = load_live_session(tx, token_hash);
      if (!session) return std::unexpected(std::move(session.error()));
      if (!*session || (*session)->checked_at != read_checked_at) return false;
      if (auto deleted = delete_row(tx, token_hash); !deleted) return std::unexpected(std::move(deleted.error()));
      return true;
    });
  }

  StoreResult<void> delete_user_sessions(std::string_view organisation_id, std::string_view user_id,
                                         std::optional<std::string_view> spare_token_hash) override {
    return db().write([&](Tx& tx) {
      return without_count(tx.run(kDeleteUserSessions, organisation_id, user_id, spare_token_hash));
    });
  }

  StoreResult<std::vector<SessionRecord>> list_user_sessions(std::string_view organisation_id,
                                                             std::string_view user_id) override {
    return db().read(
        [&](Read& r) { return r.all(kLiveUserSessions, organisation_id, user_id, unix_nanos(r.now())); });
  }

 private:
  static StoreResult<void> delete_row(Tx& tx, std::string_view token_hash) {
    return without_count(tx.run(kDeleteSession, token_hash));
  }
};

}  // namespace

std::shared_ptr<SessionStore> make_session_store(std::shared_ptr<SqliteStore> store) {
  return std::make_shared<SqliteSessionStore>(std::move(store));
}

}  // namespace rux::store::sqlite
