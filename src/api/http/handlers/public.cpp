// Public routes that need no signed-in principal:
//   GET /healthz       healthz      liveness: always {"status":"ok"}
//   GET /readyz        readyz       readiness of the store and the job transport
//   GET /v1/auth/info  getAuthInfo  how this installation signs people in
// They show only their documented error statuses (Operation::narrow_errors).
#include "api/http/handler.hpp"
#include "api/http/handlers/handlers.hpp"
#include "base/record_codec_impl.hpp"
#include "core/app_state.hpp"
#include "core/identity/me.hpp"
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

}  // namespace rux::http

RUX_RECORD_CODEC(rux::http::Health)
RUX_RECORD_CODEC(rux::http::Readiness)
RUX_RECORD_CODEC(rux::AuthInfo)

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
