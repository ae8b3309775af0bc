// UserStore over SQLite: the `users` table, keyed by organisation and id, with
// `email_lower` and the identity's issuer and subject beside the JSON body.
//
// The table has no unique index on the e-mail: the probe of `create_user`, inside its
// BEGIN IMMEDIATE transaction, keeps `email_lower` unique within an organisation. The
// checks of `update_user` read every user of the organisation in the same transaction,
// so what they see is what the write replaces.
//
// update_user checks and merges by checked_user_update (core/store/people_rules.hpp)
// and moves `user_count` when a user leaves or returns from `deactivated`.
#include "core/store/user_store.hpp"

#include <algorithm>

#include "core/store/people_rules.hpp"
#include "core/store/sqlite/people_rows.hpp"
#include "core/store/sqlite/record_rows.hpp"
#include "core/store/sqlite/sqlite_store.hpp"
#include "core/store/sqlite/sqlite_stores.hpp"

namespace rux::store::sqlite {

namespace {

constexpr std::string_view kWhat = "a user";

StoreResult<std::vector<UserRecord>> load_organisation_users(LockedConnection& connection,
                                                             std::string_view organisation_id) {
  return list_records<UserRecord>(connection, kWhat, "SELECT body FROM users WHERE organisation_id = ?1 ORDER BY id",
                                  organisation_id);
}

class SqliteUserStore final : public SqliteBacked<UserStore> {
 public:
  using SqliteBacked::SqliteBacked;

  StoreResult<void> create_user(const UserRecord& user, std::span<const OutboxEvent> events) override {
    return db().write(events, [&](Tx& tx) -> StoreResult<void> {
      auto taken = tx.find_text("SELECT id FROM users WHERE organisation_id = ?1 AND email_lower = ?2",
                                user.organisation_id, user.email_lower);
      if (!taken) return std::unexpected(std::move(taken.error()));
      if (*taken) return std::unexpected(StoreError::conflict("user email"));
      if (auto written = write_user_row(tx, user); !written) return written;
      return counts_as_user(user) ? adjust_user_count(tx, user.organisation_id, +1) : StoreResult<void>();
    });
  }

  StoreResult<std::optional<UserRecord>> get_user(std::string_view organisation_id,
                                                  std::string_view user_id) override {
    return db().read([&](LockedConnection& connection) {
      return find_record<UserRecord>(connection, kWhat, "SELECT body FROM users WHERE organisation_id = ?1 AND id = ?2",
                                     organisation_id, user_id);
    });
  }

  StoreResult<std::optional<UserRecord>> find_user_by_email(std::string_view organisation_id,
                                                            std::string_view email_lower) override {
    return db().read([&](LockedConnection& connection) {
      return find_record<UserRecord>(
          connection, kWhat,
          "SELECT body FROM users WHERE organisation_id = ?1 AND email_lower = ?2 ORDER BY id LIMIT 1",
          organisation_id, email_lower);
    });
  }

  StoreResult<Page<UserRecord>> list_users(std::string_view organisation_id, std::optional<std::string_view> filter,
                                           const PageRequest& page) override {
    // Every user after the cursor is read and decoded under the lock; the filter runs
    // after the lock is released. The store keeps no filter index of its own.
    auto users = db().read([&](LockedConnection& connection) {
      return list_records<UserRecord>(
          connection, kWhat,
          "SELECT body FROM users WHERE organisation_id = ?1 AND (?2 IS NULL OR email_lower > ?2) "
          "ORDER BY email_lower, id",
          organisation_id, page.cursor);
    });
    if (!users) return std::unexpected(std::move(users.error()));
    const std::optional<std::string> key = filter ? std::optional(user_search_key(*filter)) : std::nullopt;
    const std::uint64_t wanted = std::uint64_t{page.limit} + 1;
    Page<UserRecord> out;
    for (UserRecord& user : *users) {
      if (out.items.size() == wanted) break;
      if (!key || user_matches_search(user, *key)) out.items.push_back(std::move(user));
    }
    if (out.items.size() > page.limit) {
      out.items.pop_back();
      if (page.limit != 0) out.next_cursor = out.items.back().email_lower;
    }
    return out;
  }

  StoreResult<void> update_user(const UserRecord& expected, const UserRecord& changed,
                                std::span<const OutboxEvent> events) override {
    return db().write(events, [&](Tx& tx) -> StoreResult<void> {
      auto users = load_organisation_users(tx, expected.organisation_id);
      if (!users) return std::unexpected(std::move(users.error()));
      auto merged = checked_user_update(*users, expected, changed);
      if (!merged) return std::unexpected(std::move(merged.error()));
      if (auto written = write_user_row(tx, *merged); !written) return written;
      if (const int change = user_count_change(expected, changed); change != 0) {
        return adjust_user_count(tx, expected.organisation_id, change);
      }
      return {};
    });
  }

  StoreResult<std::uint64_t> count_active_owners(std::string_view organisation_id) override {
    auto users = db().read([&](LockedConnection& connection) { return load_organisation_users(connection, organisation_id); });
    if (!users) return std::unexpected(std::move(users.error()));
    return static_cast<std::uint64_t>(std::count_if(users->begin(), users->end(), is_active_owner));
  }

  StoreResult<std::vector<UserKey>> find_users_by_identity(const UserIdentity& identity) override {
    return db().read([&](LockedConnection& connection) -> StoreResult<std::vector<UserKey>> {
      auto statement = connection.bound(
          "SELECT organisation_id, id FROM users WHERE identity_issuer = ?1 AND identity_subject = ?2 "
          "ORDER BY organisation_id, id",
          identity.issuer, identity.subject);
      if (!statement) return std::unexpected(std::move(statement.error()));
      std::vector<UserKey> keys;
      for (;;) {
        auto row = statement->step();
        if (!row) return std::unexpected(std::move(row.error()));
        if (!*row) return keys;
        keys.push_back(UserKey{std::string(statement->column_text(0)), std::string(statement->column_text(1))});
      }
    });
  }

  StoreResult<void> delete_user(const UserRecord& user, std::span<const OutboxEvent> events) override {
    // The events are recorded only when a user row went; the memberships go either way.
    // The count follows the record the caller passes, not the deleted row.
    return db().write([&](Tx& tx) -> StoreResult<void> {
      auto deleted = tx.execute_cached("DELETE FROM users WHERE organisation_id = ?1 AND id = ?2",
                                       user.organisation_id, user.id);
      if (!deleted) return std::unexpected(std::move(deleted.error()));
      auto members = tx.execute_cached("DELETE FROM workspace_members WHERE organisation_id = ?1 AND user_id = ?2",
                                       user.organisation_id, user.id);
      if (!members) return std::unexpected(std::move(members.error()));
      if (*deleted == 0) return {};
      if (counts_as_user(user)) {
        if (auto adjusted = adjust_user_count(tx, user.organisation_id, -1); !adjusted) return adjusted;
      }
      return tx.commit_effects(events);
    });
  }
};

}  // namespace

std::shared_ptr<UserStore> make_user_store(std::shared_ptr<SqliteStore> store) {
  return std::make_shared<SqliteUserStore>(std::move(store));
}

}  // namespace rux::store::sqlite
