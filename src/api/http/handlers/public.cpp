// Public routes that need no signed-in principal:
//   GET /healthz       healthz      liveness: always {"status":"ok"}
//   GET /readyz        readyz       readiness of the store and the job transport
//   GET /v1/auth/info  getAuthInfo  how this installation signs people in
// They show only their documented error statuses (Operation::narrow_errors).
#include "api/http/handler.hpp"
#include "api/http/handlers/handlers.hpp"
#include "base/record_codec_impl.hpp"
#include "core/app_state.hpp"
#include "core/store/store_health.hpp"

namespace rux::http {

struct Health {
  std::string status = "ok";
};
constexpr auto describe(codec::Tag<Health>) { return codec::record("Health", codec::field("status", &Health::status)); }

enum class CheckStatus : std::uint8_t { Ok, Error, Disabled };
RUX_ENUM_SPELLINGS(CheckStatus, "ok", "error", "disabled")

// `status` is `error` exactly when the answer is 503.
struct Readiness {
  CheckStatus status = CheckStatus::Ok;
  CheckStatus store = CheckStatus::Ok;
  CheckStatus events = CheckStatus::Disabled;
};
constexpr auto describe(codec::Tag<Readiness>) {
  return codec::record("Readiness", codec::field("status", &Readiness::status),
                       codec::field("store", &Readiness::store), codec::field("events", &Readiness::events));
}

struct Capabilities {
  bool session_login = false;
  bool magic_link = false;
  bool passkeys = false;
  bool totp = false;
  bool self_serve_signup = false;
  bool user_management = false;
  bool password_reset = false;
  bool org_idps = false;
  bool org_login_policy = false;
  bool event_sync = false;
  bool members = false;
};
constexpr auto describe(codec::Tag<Capabilities>) {
  using C = Capabilities;
  return codec::record("Capabilities", codec::field("session_login", &C::session_login),
                       codec::field("magic_link", &C::magic_link), codec::field("passkeys", &C::passkeys),
                       codec::field("totp", &C::totp), codec::field("self_serve_signup", &C::self_serve_signup),
                       codec::field("user_management", &C::user_management),
                       codec::field("password_reset", &C::password_reset), codec::field("org_idps", &C::org_idps),
                       codec::field("org_login_policy", &C::org_login_policy),
                       codec::field("event_sync", &C::event_sync), codec::field("members", &C::members));
}

struct AuthInfo {
  std::string mode;  // "zitadel", "external" or "local"
  std::string issuer_name;
  Capabilities capabilities;
  bool email_available = false;
  bool signup_enabled = false;
  bool billing_enabled = false;
};
constexpr auto describe(codec::Tag<AuthInfo>) {
  using A = AuthInfo;
  return codec::record("AuthInfo", codec::field("mode", &A::mode), codec::field("issuer_name", &A::issuer_name),
                       codec::field("capabilities", &A::capabilities),
                       codec::field("email_available", &A::email_available),
                       codec::field("signup_enabled", &A::signup_enabled),
                       codec::field("billing_enabled", &A::billing_enabled));
}

}  // namespace rux::http

RUX_RECORD_CODEC(rux::http::Health)
RUX_RECORD_CODEC(rux::http::Readiness)
RUX_RECORD_CODEC(rux::http::AuthInfo)

namespace rux::http {
namespace {

Result<Health> healthz(const AppState&) { return Health{}; }

Result<Reply<Readiness>> readyz(const AppState& state) {
  // The SQLite probe runs inside one locked step, so it is over before a time limit
  // could be looked at; a store without a health probe has nothing to fail.
  const auto& health = state.stores.health;
  Readiness readiness;
  readiness.store = !health || health->ping() ? CheckStatus::Ok : CheckStatus::Error;
  readiness.events = CheckStatus::Disabled;  // no job queue yet
  const bool ready = readiness.store != CheckStatus::Error && readiness.events != CheckStatus::Error;
  readiness.status = ready ? CheckStatus::Ok : CheckStatus::Error;
  Reply<Readiness> reply{.status = static_cast<std::uint16_t>(ready ? 200 : 503), .headers = {}, .body = readiness};
  reply.headers.set("cache-control", "no-store");
  return reply;
}

AuthInfo auth_info(const AppState& state) {
  const ServiceConfig& config = *state.config;
  const Capabilities capabilities;  // the desktop's identity back end offers none
  return AuthInfo{.mode = std::string(auth_mode_text(config.auth_mode)),
                  .issuer_name = config.issuer_name,
                  .capabilities = capabilities,
                  .email_available = false,  // no job queue that sends e-mail
                  .signup_enabled = config.signup_enabled && capabilities.self_serve_signup,
                  .billing_enabled = config.billing_enabled};
}

Result<AuthInfo> get_auth_info(const AppState& state) { return auth_info(state); }

}  // namespace

void register_public_routes(RouteTable& routes) {
  add_route(routes,
            {.method = "GET", .path = "/healthz", .operation_id = "healthz", .tag = "health", .key_scope = "public",
             .statuses = {200}, .narrow_errors = true},
            healthz);
  add_route(routes,
            {.method = "GET", .path = "/readyz", .operation_id = "readyz", .tag = "health", .key_scope = "public",
             .statuses = {200, 503}, .narrow_errors = true},
            readyz);
  add_route(routes,
            {.method = "GET", .path = "/v1/auth/info", .operation_id = "getAuthInfo", .tag = "auth",
             .key_scope = "public", .statuses = {200}, .narrow_errors = true},
            get_auth_info);
}

}  // namespace rux::http
