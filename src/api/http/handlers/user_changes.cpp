// User routes that change people (core/domain/users/):
//   GET    …/users/{user_id}                 getUser                 get_user
//   PATCH  …/users/{user_id}                 updateUser              users_seat_change_lease
//   DELETE …/users/{user_id}                 deactivateUser          users_seat_change_lease (204)
//   POST   …/users                           createUser              create_user (201)
//   POST   …/users/{user_id}/invite          resendInvite            resend_invite (202)
//   DELETE …/users/{user_id}/invite          revokeInvite            revoke_invite (204)
//   POST   …/users/{user_id}/password-reset  sendPasswordReset       admin_password_reset (202)
//   POST   …/users/{user_id}/mfa-reset       resetUserSecondFactors  reset_user_second_factors (204)
#include "api/http/handler.hpp"
#include "api/http/handlers/handlers.hpp"
#include "api/http/handlers/organisation_path.hpp"
#include "base/record_codec_impl.hpp"
#include "core/domain/users/user_admin.hpp"
#include "core/domain/users/user_invites.hpp"
#include "core/domain/users/user_resets.hpp"

namespace rux::http {

struct UserPath {
  std::string organisation_id;
  std::string user_id;
};
constexpr auto describe(codec::Tag<UserPath>) {
  return codec::record("UserPath", codec::field("organisation_id", &UserPath::organisation_id),
                       codec::field("user_id", &UserPath::user_id));
}

}  // namespace rux::http

RUX_RECORD_CODEC(rux::http::UserPath)
RUX_RECORD_CODEC(rux::UpdateUser)
RUX_RECORD_CODEC(rux::CreateUser)

namespace rux::http {
namespace {

Result<Response> accepted(Result<void> done) {
  if (!done) return std::unexpected(std::move(done.error()));
  Response answer;
  answer.status = 202;
  return answer;
}

Result<User> read_user(const AppState& state, const Principal& caller, Path<UserPath> path) {
  return get_user(state, caller, path->organisation_id, path->user_id);
}

Result<User> update_user(const AppState& state, const Principal& caller, Path<UserPath> path, Body<UpdateUser> body) {
  return users_seat_change_lease(state, caller, path->organisation_id, path->user_id, *body);
}

Result<void> deactivate_user(const AppState& state, const Principal& caller, Path<UserPath> path) {
  auto done = users_seat_change_lease(state, caller, path->organisation_id, path->user_id,
                                      UpdateUser{.display_name = std::nullopt, .role = std::nullopt,
                                                 .status = UserStatus::Deactivated});
  if (!done) return std::unexpected(std::move(done.error()));
  return {};
}

Result<Reply<User>> invite_user(const AppState& state, const Principal& caller, Path<OrganisationPath> path,
                                Body<CreateUser> body) {
  auto created = create_user(state, caller, path->organisation_id, *body);
  if (!created) return std::unexpected(std::move(created.error()));
  return Reply<User>{.status = 201, .headers = {}, .body = std::move(*created)};
}

Result<Response> resend(const AppState& state, const Principal& caller, Path<UserPath> path) {
  return accepted(resend_invite(state, caller, path->organisation_id, path->user_id));
}

Result<void> revoke(const AppState& state, const Principal& caller, Path<UserPath> path) {
  return revoke_invite(state, caller, path->organisation_id, path->user_id);
}

Result<Response> password_reset(const AppState& state, const Principal& caller, Path<UserPath> path) {
  return accepted(admin_password_reset(state, caller, path->organisation_id, path->user_id));
}

Result<void> mfa_reset(const AppState& state, const Principal& caller, Path<UserPath> path) {
  return reset_user_second_factors(state, caller, path->organisation_id, path->user_id);
}

// Paths are literals: an Operation keeps views of its texts.
Operation user_op(std::string_view method, std::string_view path, std::string_view operation_id,
                  std::vector<std::uint16_t> statuses) {
  return Operation{.method = method, .path = path, .operation_id = operation_id, .tag = "users",
                   .key_scope = "people_only", .statuses = std::move(statuses), .narrow_errors = true};
}

constexpr std::string_view kUsers = "/v1/organisations/{organisation_id}/users";
constexpr std::string_view kUser = "/v1/organisations/{organisation_id}/users/{user_id}";
constexpr std::string_view kInvite = "/v1/organisations/{organisation_id}/users/{user_id}/invite";
constexpr std::string_view kPasswordReset = "/v1/organisations/{organisation_id}/users/{user_id}/password-reset";
constexpr std::string_view kMfaReset = "/v1/organisations/{organisation_id}/users/{user_id}/mfa-reset";

}  // namespace

void register_user_change_routes(RouteTable& routes) {
  const std::vector<std::uint16_t> changes = {401, 403, 404, 409, 422, 503};
  const auto with = [&](std::uint16_t success) {
    std::vector<std::uint16_t> out{success};
    out.insert(out.end(), changes.begin(), changes.end());
    return out;
  };
  add_route(routes, user_op("GET", kUser, "getUser", {200, 401, 403, 404}), read_user);
  add_route(routes, user_op("PATCH", kUser, "updateUser", with(200)), update_user);
  add_route(routes, user_op("DELETE", kUser, "deactivateUser", with(204)), deactivate_user);
  add_route(routes, user_op("POST", kUsers, "createUser", with(201)), invite_user);
  add_route(routes, user_op("POST", kInvite, "resendInvite", with(202)), resend);
  add_route(routes, user_op("DELETE", kInvite, "revokeInvite", with(204)), revoke);
  add_route(routes, user_op("POST", kPasswordReset, "sendPasswordReset", with(202)), password_reset);
  add_route(routes, user_op("POST", kMfaReset, "resetUserSecondFactors", with(204)), mfa_reset);
}

}  // namespace rux::http
