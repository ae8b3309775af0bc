// The signed-in person's page:
//   GET /v1/me  getMe  who is signed in, their organisation, how this installation
//                      signs people in and which features are on (core/identity/me.hpp)
// Refused only by the principal extractor; everything after it answers 200.
#include "api/http/handler.hpp"
#include "api/http/handlers/handlers.hpp"
#include "base/record_codec_impl.hpp"
#include "core/app_state.hpp"
#include "core/identity/me.hpp"

RUX_RECORD_CODEC(rux::Me)

namespace rux::http {
namespace {

Result<Me> get_me(const AppState& state, const Principal& caller) {
  Me me = build_me(state, caller);
  // The sandbox probe: no sandbox service reports to this program yet, so code cannot
  // run in one now.
  me.features.sandbox = false;
  return me;
}

}  // namespace

void register_me_routes(RouteTable& routes) {
  add_route(routes,
            {.method = "GET", .path = "/v1/me", .operation_id = "getMe", .tag = "me", .key_scope = "people_only",
             .statuses = {200, 401, 403}},
            get_me);
}

}  // namespace rux::http
