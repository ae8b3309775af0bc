// Inviting people by e-mail (createUser), sending an invitation again with a new link
// (resendInvite) and withdrawing it (revokeInvite).
//
// An invited person is stored at once with status `invited`; where the identity
// service manages users their account is made there first, and removed again when any
// later step fails, so no account is left behind for a person who was never stored.
// The invitation e-mail commits with the record in one store write. Adding a person
// takes a seat: where the plan caps seats, additions run under the seat-change lease
// (user_admin.hpp).
#pragma once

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

struct CreateUser {
  std::string email{};
  std::string display_name{};
  UserRole role = UserRole::Member;
  std::optional<std::string> locale{};
};
constexpr auto describe(codec::Tag<CreateUser>) {
  using codec::field;
  return codec::record("CreateUser", field("email", &CreateUser::email),
                       field("display_name", &CreateUser::display_name), field("role", &CreateUser::role),
                       field("locale", &CreateUser::locale).defaulted());
}

// createUser: the checks, then users_create, under the seat lease where seats count.
[[nodiscard]] Result<User> create_user(const AppState& state, const Principal& caller,
                                       std::string_view organisation_id, const CreateUser& body);

// The new person: record, events and invitation e-mail in one write.
[[nodiscard]] Result<User> users_create(const AppState& state, const Principal& caller,
                                        std::string_view organisation_id, const CreateUser& body);

// resendInvite: a new invitation code where the identity service issues them, and a
// new e-mail; the record's invite_sent_at moves on.
[[nodiscard]] Result<void> resend_invite(const AppState& state, const Principal& caller,
                                         std::string_view organisation_id, std::string_view user_id);

// revokeInvite: the invited person's account and record are removed.
[[nodiscard]] Result<void> revoke_invite(const AppState& state, const Principal& caller,
                                         std::string_view organisation_id, std::string_view user_id);

}  // namespace rux
