// UserStore: the people of each organisation, unique by lower-cased e-mail address
// within it. The store never lower-cases an address itself: callers pass `email_lower`
// in the record and the lower-cased address to `find_user_by_email`.
//
// Every write keeps the organisation's `user_count` (the users who are not deactivated)
// in the same transaction. Conflicts: "user email" (the address is taken), "user
// changed" (a stale update), "last owner" (an update would leave no active owner).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/page.hpp"
#include "core/store/store_error.hpp"
#include "proto/outbox_event.hpp"
#include "records/user_record.hpp"

namespace rux::store {

// The organisation and user of a person who holds a given identity.
struct UserKey {
  std::string organisation_id;
  std::string user_id;
  friend bool operator==(const UserKey&, const UserKey&) = default;
};

class UserStore {
 public:
  virtual ~UserStore() = default;

  // Conflict "user email" when the organisation has a user with the same `email_lower`.
  [[nodiscard]] virtual StoreResult<void> create_user(const UserRecord& user, std::span<const OutboxEvent> events) = 0;
  [[nodiscard]] virtual StoreResult<std::optional<UserRecord>> get_user(std::string_view organisation_id,
                                                                        std::string_view user_id) = 0;
  [[nodiscard]] virtual StoreResult<std::optional<UserRecord>> find_user_by_email(std::string_view organisation_id,
                                                                                  std::string_view email_lower) = 0;
  // The organisation's users in ascending `email_lower` order after the cursor (an
  // `email_lower`), keeping those whose search prefixes hold the filter (lower-cased and
  // cut to 32 characters) when one is given.
  [[nodiscard]] virtual StoreResult<Page<UserRecord>> list_users(std::string_view organisation_id,
                                                                 std::optional<std::string_view> filter,
                                                                 const PageRequest& page) = 0;
  // A three-way merge of the caller's changes (`expected` as the caller read it,
  // `changed` with the changes) into the stored user, by checked_user_update
  // (core/store/people_rules.hpp).
  [[nodiscard]] virtual StoreResult<void> update_user(const UserRecord& expected, const UserRecord& changed,
                                                      std::span<const OutboxEvent> events) = 0;
  // The users whose role is owner and whose status is active.
  [[nodiscard]] virtual StoreResult<std::uint64_t> count_active_owners(std::string_view organisation_id) = 0;
  // Every person holding the identity, across organisations, by organisation then id.
  [[nodiscard]] virtual StoreResult<std::vector<UserKey>> find_users_by_identity(const UserIdentity& identity) = 0;
  // Deletes the user and its space memberships.
  [[nodiscard]] virtual StoreResult<void> delete_user(const UserRecord& user, std::span<const OutboxEvent> events) = 0;
};

}  // namespace rux::store
