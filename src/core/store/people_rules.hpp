// The rules of the organisation and user stores that do not depend on how records are
// kept: which fields an update takes, when a user update is stale, when it would leave
// an organisation without an active owner, and how a write moves `user_count`.
//
// Every UserStore and OrganisationStore back end applies them the same way, inside the
// one critical section of its write (a SQLite transaction, or the lock of an in-memory
// store): read what is stored, ask these functions, write what they answer. They touch
// nothing but their arguments, so a back end that calls them with what it read under
// its lock gets the same outcome as every other.
#pragma once

#include <optional>

#include "core/store/store_error.hpp"
#include "records/organisation_record.hpp"
#include "records/user_record.hpp"

namespace rux::store {

// An owner whose status is active.
[[nodiscard]] bool is_active_owner(const UserRecord& user);

// Whether the user counts in its organisation's `user_count`: every status but
// deactivated.
[[nodiscard]] bool counts_as_user(const UserRecord& user);

// The move of `user_count` when a user changes from `before` to `after`: -1, 0 or +1.
[[nodiscard]] int user_count_change(const UserRecord& before, const UserRecord& after);

// Whether the update takes an active owner out of that role or status: the update is then
// allowed only while another user of the organisation is an active owner.
[[nodiscard]] bool demotes_active_owner(const UserRecord& expected, const UserRecord& changed);

// Whether an update is stale against the user as stored now: its stored status is not
// the expected one, or the caller changes role, display name or identity and the stored
// value is no longer the expected one.
[[nodiscard]] bool user_update_is_stale(const UserRecord& stored, const UserRecord& expected,
                                        const UserRecord& changed);

// The record to write: the stored user, with each field the caller changed (expected
// differs from changed) taken from `changed`; a concurrent change of a field the caller
// left alone survives, and the e-mail, ids and `created_at` always stay as stored.
[[nodiscard]] UserRecord merge_user_update(UserRecord stored, const UserRecord& expected, const UserRecord& changed);

// The update of user `expected.id` (`expected`: the user as the caller read it;
// `changed`: with the caller's changes), checked against `stored`, the user as stored
// now (none when it is gone):
//   stale    conflict "user changed" when the user is gone or user_update_is_stale
//   guard    conflict "last owner" when the update demotes an active owner and
//            `another_active_owner()` (asked only then, inside the same critical
//            section: a count in SQL, or a scan of the organisation's users) says no
//            other user of the organisation is an active owner
//   merge    else merge_user_update
// The caller then writes the record and moves `user_count` by
// user_count_change(expected, changed).
template <class AnotherActiveOwner>
[[nodiscard]] StoreResult<UserRecord> checked_user_update(const std::optional<UserRecord>& stored,
                                                          const UserRecord& expected, const UserRecord& changed,
                                                          AnotherActiveOwner&& another_active_owner) {
  if (!stored || user_update_is_stale(*stored, expected, changed)) {
    return std::unexpected(StoreError::conflict("user changed"));
  }
  if (demotes_active_owner(expected, changed)) {
    StoreResult<bool> another = another_active_owner();
    if (!another) return std::unexpected(std::move(another.error()));
    if (!*another) return std::unexpected(StoreError::conflict("last owner"));
  }
  return merge_user_update(*stored, expected, changed);
}

// The stored organisation with the five fields an organisation update may change taken
// from `changed`: `name`, `brand_color`, `members_create_workspaces`, `default_locale`
// and `updated_at`. The issuer link is not among them: it is written on its own, so an
// update built from a copy read before the link was made cannot take the link away.
[[nodiscard]] OrganisationRecord merge_organisation_update(OrganisationRecord stored,
                                                           const OrganisationRecord& changed);

// The compare-and-set of a sign-in policy: when the stored policy equals `read` field by
// field (lists in order: the same providers in another order differ), it becomes
// `replacement`, `updated_at` becomes `at` and the answer is true; otherwise nothing
// changes and the answer is false.
[[nodiscard]] bool replace_login_config(OrganisationRecord& stored, const LoginConfigRecord& read,
                                        const LoginConfigRecord& replacement, Timestamp at);

}  // namespace rux::store
