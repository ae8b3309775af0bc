// Public routes that need no signed-in principal:
//   GET /healthz       healthz      liveness: always {"status":"ok"}
//   GET /readyz        readyz       readiness of the store and the job transport
//   GET /v1/auth/info  getAuthInfo  how this installation signs people in
#include <boost/json.hpp>

#include "api/http/handlers/handlers.hpp"
#include "api/http/json_answer.hpp"
#include "api/http/route.hpp"
#include "core/app_state.hpp"
#include "core/store/store_health.hpp"

namespace rux::http {
namespace {

Answer healthz(const AppState&, Request&) { return Response::json(200, R"({"status":"ok"})"); }

Answer readyz(const AppState& state, Request&) {
  // The SQLite probe runs inside one locked step, so it is over before a time limit
  // could be looked at; a store without a health probe has nothing to fail.
  const auto& health = state.stores.health;
  const std::string_view store = !health || health->ping() ? "ok" : "error";
  const std::string_view events = "disabled";  // no job queue yet
  const bool ready = store != "error" && events != "error";
  boost::json::object body;
  body["status"] = ready ? "ok" : "error";
  body["store"] = store;
  body["events"] = events;
  Response r = json_answer(ready ? 200 : 503, body);
  r.headers.set("cache-control", "no-store");
  return r;
}

boost::json::object auth_info(const AppState& state) {
  const ServiceConfig& config = *state.config;
  boost::json::object capabilities;
  // The desktop's identity back end offers none of these.
  for (const char* name : {"session_login", "magic_link", "passkeys", "totp", "self_serve_signup", "user_management",
                           "password_reset", "org_idps", "org_login_policy", "event_sync", "members"})
    capabilities[name] = false;
  const bool can_self_serve = capabilities["self_serve_signup"].as_bool();
  boost::json::object info;
  info["mode"] = auth_mode_text(config.auth_mode);
  info["issuer_name"] = config.issuer_name;
  info["capabilities"] = std::move(capabilities);
  info["email_available"] = false;  // no job queue that sends e-mail
  info["signup_enabled"] = config.signup_enabled && can_self_serve;
  info["billing_enabled"] = config.billing_enabled;
  return info;
}

Answer get_auth_info(const AppState& state, Request&) { return json_answer(200, auth_info(state)); }

}  // namespace

void register_public_routes(RouteTable& routes) {
  routes.add({.method = "GET", .path = "/healthz", .operation_id = "healthz", .tag = "health", .key_scope = "public", .statuses = {200}},
             healthz);
  routes.add({.method = "GET", .path = "/readyz", .operation_id = "readyz", .tag = "health", .key_scope = "public", .statuses = {200, 503}},
             readyz);
  routes.add({.method = "GET", .path = "/v1/auth/info", .operation_id = "getAuthInfo", .tag = "auth", .key_scope = "public", .statuses = {200}},
             get_auth_info);
}

}  // namespace rux::http
