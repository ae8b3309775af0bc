// UserStore over SQLite: the `users` table, keyed by organisation and id, with
// `email_lower` and the identity's issuer and subject beside the JSON body.
//
// The table has no unique index on the e-mail: the probe of `create_user`, inside its
// BEGIN IMMEDIATE transaction, keeps `email_lower` unique within an organisation. The
// checks of `update_user` read the stored user and count the other active owners in the
// same transaction, so what they see is what the write replaces. The filter of a user
// list and the owner count run in SQL over the stored body (its `search_prefixes`, its
// `role` and `status`), so a page decodes only the users it answers.
//
// update_user checks and merges by checked_user_update (core/store/people_rules.hpp)
// and moves `user_count` when a user leaves or returns from `deactivated`.
#include "core/store/user_store.hpp"

#include <algorithm>

#include "core/store/people_rules.hpp"
#include "core/store/sqlite/people_rows.hpp"
#include "core/store/sqlite/sqlite_store.hpp"
#include "core/store/sqlite/sqlite_stores.hpp"

namespace rux::store::sqlite {

namespace {

constexpr Query<std::string, 2> kEmailTaken{
    "SELECT id FROM users WHERE organisation_id = ?1 AND email_lower = ?2 LIMIT 1"};
constexpr Query<UserRecord, 2> kUserById{"a user", "SELECT body FROM users WHERE organisation_id = ?1 AND id = ?2"};
constexpr Query<UserRecord, 2> kUserByEmail{
    "a user", "SELECT body FROM users WHERE organisation_id = ?1 AND email_lower = ?2 ORDER BY id LIMIT 1"};
// ?3: a search key that one of the user's stored prefixes must equal, or NULL.
constexpr Query<UserRecord, 4> kUsersAfter{
    "a user",
    "SELECT body FROM users WHERE organisation_id = ?1 AND (?2 IS NULL OR email_lower > ?2) "
    "AND (?3 IS NULL OR EXISTS (SELECT 1 FROM json_each(body, '$.search_prefixes') WHERE value = ?3)) "
    "ORDER BY email_lower, id LIMIT ?4"};
// ?2, ?3: the stored spellings of the owner role and the active status; ?4: a user
// left out of the count, or NULL.
constexpr Query<std::int64_t, 4> kActiveOwnerCount{
    "SELECT count(*) FROM users WHERE organisation_id = ?1 AND json_extract(body, '$.role') = ?2 "
    "AND json_extract(body, '$.status') = ?3 AND (?4 IS NULL OR id <> ?4)"};
constexpr Query<std::tuple<std::string, std::string>, 2> kUsersByIdentity{
    "SELECT organisation_id, id FROM users WHERE identity_issuer = ?1 AND identity_subject = ?2 "
    "ORDER BY organisation_id, id"};
constexpr Sql<2> kDeleteUser{"DELETE FROM users WHERE organisation_id = ?1 AND id = ?2"};
constexpr Sql<2> kDeleteMemberships{"DELETE FROM workspace_members WHERE organisation_id = ?1 AND user_id = ?2"};

// The active owners of the organisation, leaving out `except` when given.
StoreResult<std::uint64_t> active_owner_count(Read& r, std::string_view organisation_id,
                                              std::optional<std::string_view> except) {
  auto count = r.one(kActiveOwnerCount, organisation_id, enum_text(UserRole::Owner), enum_text(UserStatus::Active),
                     except);
  if (!count) return std::unexpected(std::move(count.error()));
  return static_cast<std::uint64_t>(count->value_or(0));
}

class SqliteUserStore final : public SqliteBacked<UserStore> {
 public:
  using SqliteBacked::SqliteBacked;

  StoreResult<void> create_user(const UserRecord& user, std::span<const OutboxEvent> events) override {
    return db().write(events, [&](Tx& tx) -> StoreResult<void> {
      auto taken = tx.one(kEmailTaken, user.organisation_id, user.email_lower);
      if (!taken) return std::unexpected(std::move(taken.error()));
      if (*taken) return std::unexpected(StoreError::conflict("user email"));
      if (auto written = write_user_row(tx, user); !written) return written;
      return counts_as_user(user) ? adjust_user_count(tx, user.organisation_id, +1) : StoreResult<void>();
    });
  }

  StoreResult<std::optional<UserRecord>> get_user(std::string_view organisation_id,
                                                  std::string_view user_id) override {
    return db().read([&](Read& r) { return r.one(kUserById, organisation_id, user_id); });
  }

  StoreResult<std::optional<UserRecord>> find_user_by_email(std::string_view organisation_id,
                                                            std::string_view email_lower) override {
    return db().read([&](Read& r) { return r.one(kUserByEmail, organisation_id, email_lower); });
  }

  StoreResult<Page<UserRecord>> list_users(std::string_view organisation_id, std::optional<std::string_view> filter,
                                           const PageRequest& page) override {
    const std::optional<std::string> key = filter ? std::optional(user_search_key(*filter)) : std::nullopt;
    return page_of(
        db().read([&](Read& r) { return r.all(kUsersAfter, organisation_id, page.cursor, key, page_rows(page)); }),
        page, [](const UserRecord& u) { return u.email_lower; });
  }

  StoreResult<void> update_user(const UserRecord& expected, const UserRecord& changed,
                                std::span<const OutboxEvent> events) override {
    return db().write(events, [&](Tx& tx) -> StoreResult<void> {
      auto stored = tx.one(kUserById, expected.organisation_id, expected.id);
      if (!stored) return std::unexpected(std::move(stored.error()));
      const auto another_active_owner = [&]() -> StoreResult<bool> {
        auto others = active_owner_count(tx, expected.organisation_id, std::string_view(expected.id));
        if (!others) return std::unexpected(std::move(others.error()));
        return *others > 0;
      };
      auto merged = checked_user_update(*stored, expected, changed, another_active_owner);
      if (!merged) return std::unexpected(std::move(merged.error()));
      if (auto written = write_user_row(tx, *merged); !written) return written;
      if (const int change = user_count_change(expected, changed); change != 0) {
        return adjust_user_count(tx, expected.organisation_id, change);
      }
      return {};
    });
  }

  StoreResult<std::uint64_t> count_active_owners(std::string_view organisation_id) override {
    return db().read([&](Read& r) { return active_owner_count(r, organisation_id, std::nullopt); });
  }

  StoreResult<std::vector<UserKey>> find_users_by_identity(const UserIdentity& identity) override {
    auto rows = db().read([&](Read& r) { return r.all(kUsersByIdentity, identity.issuer, identity.subject); });
    if (!rows) return std::unexpected(std::move(rows.error()));
    std::vector<UserKey> keys;
    keys.reserve(rows->size());
    for (auto& [organisation_id, user_id] : *rows) keys.push_back(UserKey{std::move(organisation_id), std::move(user_id)});
    return keys;
  }

  StoreResult<void> delete_user(const UserRecord& user, std::span<const OutboxEvent> events) override {
    // The events are recorded only when a user row went; the memberships go either way.
    // The count follows the record the caller passes, not the deleted row.
    return db().write([&](Tx& tx) -> StoreResult<void> {
      auto deleted = tx.run(kDeleteUser, user.organisation_id, user.id);
      if (!deleted) return std::unexpected(std::move(deleted.error()));
      auto members = tx.run(kDeleteMemberships, user.organisation_id, user.id);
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
