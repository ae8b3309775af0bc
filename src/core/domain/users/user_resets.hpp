// Owners and admins helping a person who cannot sign in: a password-reset link by
// e-mail (sendPasswordReset) and the removal of the person's second factors
// (resetUserSecondFactors). Passwords and second factors live at the identity back end;
// these operations decide who may do what and then ask it. Neither changes the user
// record, and a deactivated person must be reactivated first.
#pragma once

#include <optional>
#include <string_view>

#include "base/app_error.hpp"

namespace rux {

struct AppState;
struct OrganisationRecord;
struct Principal;
struct UserRecord;

inline constexpr std::int64_t kPasswordResetLinkSeconds = 3600;

// The reset link and its e-mail (template `password-reset`, expiring an hour on) with
// the `user.password_reset_requested` event, appended to the outbox together. The code
// goes into the sealed e-mail only.
[[nodiscard]] Result<void> send_password_reset(const AppState& state, const OrganisationRecord& organisation,
                                               const UserRecord& person,
                                               std::optional<std::string_view> requested_by);

// sendPasswordReset: answered 202 by its route.
[[nodiscard]] Result<void> admin_password_reset(const AppState& state, const Principal& caller,
                                                std::string_view organisation_id, std::string_view user_id);

// resetUserSecondFactors: the person's sessions, authenticator app and passkeys are
// removed. A repeat after a partial failure completes it: a factor already gone counts
// as removed.
[[nodiscard]] Result<void> reset_user_second_factors(const AppState& state, const Principal& caller,
                                                     std::string_view organisation_id, std::string_view user_id);

}  // namespace rux
