// What owners and admins do to an existing person of their organisation: read one
// (getUser), change their name, role or status (updateUser), deactivate them
// (deactivateUser). A change runs in a fixed order: its checks; the identity back end
// (undone again when a later step fails); one conditional write of the record with its
// event; then what follows for others (sessions, chat records, role grants).
//
// Reactivating takes a seat. Where the plan limits seats, every change that takes one
// runs under the organisation's seat-change lease ("seats:" + organisation id), so two
// admins cannot both take the last seat; with_seat_lease is that lease, shared with
// inviting people.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/app_error.hpp"
#include "base/record_codec.hpp"
#include "core/domain/users/user_view.hpp"
#include "records/enums.hpp"

namespace rux {

struct AppState;
struct Principal;
struct UserRecord;

inline constexpr std::size_t kUserDisplayNameMaxChars = 100;

struct UpdateUser {
  std::optional<std::string> display_name{};
  std::optional<UserRole> role{};
  std::optional<UserStatus> status{};  // invited is read but refused
};
constexpr auto describe(codec::Tag<UpdateUser>) {
  using codec::field;
  return codec::record("UpdateUser", field("display_name", &UpdateUser::display_name).defaulted(),
                       field("role", &UpdateUser::role).defaulted(),
                       field("status", &UpdateUser::status).defaulted())
      .deny_unknown_keys();
}

// Role `owner`, or a platform administrator acting as themselves.
[[nodiscard]] bool is_owner_level(const Principal& caller);

// The person, or 404 "user not found". Blocking.
[[nodiscard]] Result<UserRecord> load_person(const AppState& state, std::string_view organisation_id,
                                             std::string_view user_id);

// getUser: any caller of the organisation reads any of its people.
[[nodiscard]] Result<User> get_user(const AppState& state, const Principal& caller, std::string_view organisation_id,
                                    std::string_view user_id);

// The core of a change. Without `seat_lease_held` a reactivation answers 409
// `needs_seat`, which users_seat_change_lease takes as its cue to run it again under
// the lease; that code never reaches a caller.
[[nodiscard]] Result<User> users_update(const AppState& state, const Principal& caller,
                                        std::string_view organisation_id, std::string_view user_id,
                                        const UpdateUser& body, bool seat_lease_held);

// updateUser and deactivateUser: the admin check, then users_update, under the seat
// lease and after the seat check when the change takes a seat and the plan counts
// seats.
[[nodiscard]] Result<User> users_seat_change_lease(const AppState& state, const Principal& caller,
                                                   std::string_view organisation_id, std::string_view user_id,
                                                   const UpdateUser& body);

// Runs `work` holding the organisation's seat-change lease (50 attempts 100 ms apart,
// then 409 `seat_change_in_progress`), after re-reading the organisation and checking
// its seats; the lease is released whatever `work` answers.
[[nodiscard]] Result<User> with_seat_lease(const AppState& state, std::string_view organisation_id,
                                           std::optional<std::uint32_t> max_seats,
                                           const std::function<Result<User>()>& work);

// Whether the organisation's plan caps its seats: the cap, or none when billing does
// not apply or the plan sets none.
[[nodiscard]] Result<std::optional<std::uint32_t>> seat_maximum(const AppState& state,
                                                                std::string_view organisation_id);

}  // namespace rux
