// Shared steps of every change a person's own routes (and later user administration,
// SCIM and the sign-in callbacks) make to a user record: the `user.updated` event and
// the answer of a refused conditional write. A new name goes through
// set_user_email_and_name (records/user_record.hpp), which derives the search keys.
#pragma once

#include <string>
#include <vector>

#include "base/app_error.hpp"
#include "core/events/build_event.hpp"
#include "core/store/store_error.hpp"

namespace rux {

struct UserRecord;

inline constexpr int kUserWriteAttempts = 5;

// One `user.updated` event with the person's id, the changed field names, the role and
// the status of `changed`.
[[nodiscard]] OutboxEvent user_updated_event(const events::EventStamper& stamper,
                                             std::optional<std::string_view> actor_user_id,
                                             const UserRecord& changed, std::vector<std::string> changed_fields);

// 409 `last_owner` for the last-owner guard, 409 `user_changed` for a concurrent change,
// anything else as store_error_to_app_error answers it.
[[nodiscard]] AppError user_change_conflict_error(store::StoreError error);

// 409 `user_changed` "the user was changed at the same time; reload and try again".
[[nodiscard]] AppError user_changed_error();

// Whether a refused write lost a race ("user changed") and may be tried again.
[[nodiscard]] bool is_user_changed_conflict(const store::StoreError& error);

}  // namespace rux
