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
// update_user (expected: the user as the caller read it; changed: with the changes):
//   stale    "user changed" when the user is gone, its stored status is not the
//            expected one, or the caller changes role, display name or identity and the
//            stored value is no longer the expected one
//   guard    "last owner" when an active owner stops being one and no other user of
//            the organisation is an active owner
//   merge    the stored user, with each field the caller changed taken from `changed`;
//            a concurrent change of a field the caller left alone survives
//   count    a user leaving or returning from `deactivated` moves `user_count`
#include "core/store/user_store.hpp"

#include <algorithm>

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

bool is_active_owner(const UserRecord& user) {
  return user.role == UserRole::Owner && user.status == UserStatus::Active;
}

bool counts(const UserRecord& user) { return user.status != UserStatus::Deactivated; }

// The active owners of the organisation, leaving out `except` when given.
StoreResult<std::uint64_t> active_owner_count(Read& r, std::string_view organisation_id,
                                              std::optional<std::string_view> except) {
  auto count = r.one(kActiveOwnerCount, organisation_id, enum_text(UserRole::Owner), enum_text(UserStatus::Active),
                     except);
  if (!count) return std::unexpected(std::move(count.error()));
  return static_cast<std::uint64_t>(count->value_or(0));
}

// The stored user with each field the caller changed (expected differs from changed)
// taken from `changed`. Identity fields and `created_at` always stay as stored.
UserRecord merge_user_update(UserRecord stored, const UserRecord& expected, const UserRecord& changed) {
  auto take = [&](auto UserRecord::*member) {
    if (expected.*member != changed.*member) stored.*member = changed.*member;
  };
  take(&UserRecord::display_name);
  take(&UserRecord::search_prefixes);
  take(&UserRecord::role);
  take(&UserRecord::status);
  take(&UserRecord::platform_admin);
  take(&UserRecord::avatar_url);
  take(&UserRecord::avatar);
  take(&UserRecord::last_login_at);
  take(&UserRecord::updated_at);
  take(&UserRecord::terms);
  take(&UserRecord::identity);
  take(&UserRecord::locale);
  take(&UserRecord::invite_sent_at);
  return stored;
}

bool is_stale(const UserRecord& stored, const UserRecord& expected, const UserRecord& changed) {
  if (stored.status != expected.status) return true;
  if (expected.role != changed.role && stored.role != expected.role) return true;
  if (expected.display_name != changed.display_name && stored.display_name != expected.display_name) return true;
  return expected.identity != changed.identity && stored.identity != expected.identity;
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
      return counts(user) ? adjust_user_count(tx, user.organisation_id, +1) : StoreResult<void>();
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
      if (!*stored || is_stale(**stored, expected, changed)) {
        return std::unexpected(StoreError::conflict("user changed"));
      }
      if (is_active_owner(expected) && !is_active_owner(changed)) {
        auto others = active_owner_count(tx, expected.organisation_id, std::string_view(expected.id));
        if (!others) return std::unexpected(std::move(others.error()));
        const bool another = *others > 0;
        if (!another) return std::unexpected(StoreError::conflict("last owner"));
      }
      if (auto written = write_user_row(tx, merge_user_update(**stored, expected, changed)); !written) return written;
      if (counts(expected) != counts(changed)) {
        return adjust_user_count(tx, expected.organisation_id, counts(changed) ? +1 : -1);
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
      if (counts(user)) {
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
