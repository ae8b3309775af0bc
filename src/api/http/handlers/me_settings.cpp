// The signed-in person's own settings (core/identity/self_update.hpp, enrolment.hpp):
//   PATCH  /v1/me                          updateMe                  language and display name
//   PUT    /v1/me/avatar                   setMyAvatar               the raw image as the body
//   DELETE /v1/me/avatar                   removeMyAvatar
//   GET    /v1/me/mfa                      getMyMfa                  second factors and what is offered
//   POST   /v1/me/mfa/totp                 startTotpRegistration     enrolment gate
//   POST   /v1/me/mfa/totp/verify          verifyTotpRegistration    enrolment gate
//   DELETE /v1/me/mfa/totp                 removeTotp                step-up gate
//   POST   /v1/me/mfa/passkeys/options     startPasskeyRegistration  enrolment gate
//   POST   /v1/me/mfa/passkeys             finishPasskeyRegistration enrolment gate
//   DELETE /v1/me/mfa/passkeys/{passkey_id}  removePasskey           step-up gate
// The person's page (Me) answers every change. Answers that carry a TOTP secret are
// never stored by a cache. Errors keep their status when the route documents it;
// `unavailable` is answered 503 with Retry-After, anything else 500.
#include "api/http/handler.hpp"
#include "api/http/handlers/handlers.hpp"
#include "base/record_codec_impl.hpp"
#include "core/app_state.hpp"
#include "core/identity/enrolment.hpp"
#include "core/identity/me.hpp"
#include "core/identity/principal.hpp"
#include "core/identity/self_update.hpp"

namespace rux::http {
namespace {

struct PasskeyPath {
  std::string passkey_id;
};
constexpr auto describe(codec::Tag<PasskeyPath>) {
  return codec::record("PasskeyPath", codec::field("passkey_id", &PasskeyPath::passkey_id));
}

struct PasskeyRegistrationOptions {
  std::string passkey_id;
  RawJson public_key;  // the back end's creation options, unchanged
};
constexpr auto describe(codec::Tag<PasskeyRegistrationOptions>) {
  return codec::record("PasskeyRegistrationOptions",
                       codec::field("passkey_id", &PasskeyRegistrationOptions::passkey_id),
                       codec::field("public_key", &PasskeyRegistrationOptions::public_key));
}

// The body of finishPasskeyRegistration.
struct PasskeyRegistrationBody {
  std::string passkey_id;
  RawJson credential;  // passed on as received
  std::string name;
};
constexpr auto describe(codec::Tag<PasskeyRegistrationBody>) {
  using P = PasskeyRegistrationBody;
  return codec::record("PasskeyRegistration", codec::field("passkey_id", &P::passkey_id),
                       codec::field("credential", &P::credential), codec::field("name", &P::name))
      .deny_unknown_keys();
}

}  // namespace
}  // namespace rux::http

RUX_RECORD_CODEC(rux::http::PasskeyPath)
RUX_RECORD_CODEC(rux::http::PasskeyRegistrationOptions)
RUX_RECORD_CODEC(rux::http::PasskeyRegistrationBody)

namespace rux::http {
namespace {

Result<Me> me_after(const AppState& state, const Principal& caller, Result<UserRecord> changed) {
  if (!changed) return std::unexpected(std::move(changed.error()));
  return build_me(state, with_user(caller, std::move(*changed)));
}

Result<Me> update_me_route(const AppState& state, const Principal& caller, Body<UpdateMe> body) {
  return me_after(state, caller, update_me(state, caller, *body));
}

Result<Me> set_avatar_route(const AppState& state, const Principal& caller, const Request& request) {
  return me_after(state, caller, upload_avatar(state, caller, request.body));
}

Result<Me> remove_avatar_route(const AppState& state, const Principal& caller) {
  return me_after(state, caller, set_user_avatar(state, caller, std::nullopt));
}

Result<MyMfaStatus> get_mfa_route(const AppState& state, const Principal& caller) { return get_my_mfa(state, caller); }

Result<Reply<TotpSetup>> start_totp_route(const AppState& state, const Principal& caller) {
  auto setup = start_my_totp_registration(state, caller);
  if (!setup) return std::unexpected(std::move(setup.error()));
  Reply<TotpSetup> reply{.status = 200, .headers = {}, .body = std::move(*setup)};
  reply.headers.add("cache-control", "no-store");
  return reply;
}

Result<void> verify_totp_route(const AppState& state, const Principal& caller, Body<CodeInput> body) {
  return verify_my_totp_registration(state, caller, body->code);
}

Result<void> remove_totp_route(const AppState& state, const Principal& caller) {
  return remove_my_totp(state, caller);
}

Result<PasskeyRegistrationOptions> start_passkey_route(const AppState& state, const Principal& caller) {
  auto started = start_my_passkey_registration(state, caller);
  if (!started) return std::unexpected(std::move(started.error()));
  return PasskeyRegistrationOptions{.passkey_id = std::move(started->passkey_id),
                                    .public_key = RawJson{std::move(started->creation_options)}};
}

Result<void> finish_passkey_route(const AppState& state, const Principal& caller,
                                  Body<PasskeyRegistrationBody> body) {
  return finish_my_passkey_registration(state, caller, body->passkey_id, body->credential.text, body->name);
}

Result<void> remove_passkey_route(const AppState& state, const Principal& caller, Path<PasskeyPath> path) {
  return remove_my_passkey(state, caller, path->passkey_id);
}

}  // namespace

void register_me_settings_routes(RouteTable& routes) {
  const auto op = [](std::string_view method, std::string_view path, std::string_view id,
                     std::vector<std::uint16_t> statuses) {
    return Operation{.method = method, .path = path, .operation_id = id, .tag = "me", .key_scope = "people_only",
                     .statuses = std::move(statuses), .narrow_errors = true};
  };
  add_route(routes, op("PATCH", "/v1/me", "updateMe", {200, 401, 403, 409, 422}), update_me_route);
  Operation set_avatar = op("PUT", "/v1/me/avatar", "setMyAvatar", {200, 400, 401, 403, 409, 413, 422, 503});
  set_avatar.time_limit = TimeLimit::ImageUpload;
  add_route(routes, std::move(set_avatar), set_avatar_route);
  add_route(routes, op("DELETE", "/v1/me/avatar", "removeMyAvatar", {200, 401, 403, 409}), remove_avatar_route);
  add_route(routes, op("GET", "/v1/me/mfa", "getMyMfa", {200, 401, 403, 422, 503}), get_mfa_route);
  add_route(routes, op("POST", "/v1/me/mfa/totp", "startTotpRegistration", {200, 401, 403, 422, 503}),
            start_totp_route);
  add_route(routes, op("POST", "/v1/me/mfa/totp/verify", "verifyTotpRegistration", {204, 401, 403, 422, 503}),
            verify_totp_route);
  add_route(routes, op("DELETE", "/v1/me/mfa/totp", "removeTotp", {204, 401, 403, 422, 503}), remove_totp_route);
  add_route(routes,
            op("POST", "/v1/me/mfa/passkeys/options", "startPasskeyRegistration", {200, 401, 403, 422, 503}),
            start_passkey_route);
  add_route(routes, op("POST", "/v1/me/mfa/passkeys", "finishPasskeyRegistration", {204, 401, 403, 422, 503}),
            finish_passkey_route);
  add_route(routes,
            op("DELETE", "/v1/me/mfa/passkeys/{passkey_id}", "removePasskey", {204, 401, 403, 422, 503}),
            remove_passkey_route);
}

}  // namespace rux::http
