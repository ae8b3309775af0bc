// AI settings routes:
//   GET /v1/organisations/{organisation_id}/ai-settings  getAiSettings
//     any principal of the organisation (API keys with conversations:read); the view of
//     core/agent/ai_settings.hpp; the Local organisation answers 422 `unsupported`.
// Errors of the operation keep their status when it is documented (401, 403, 404, 422);
// `unavailable` is answered 503 with Retry-After, anything else 500.
#include "api/http/handler.hpp"
#include "api/http/handlers/handlers.hpp"
#include "api/http/handlers/organisation_path.hpp"
#include "core/agent/ai_settings.hpp"
#include "core/app_state.hpp"
#include "core/identity/principal.hpp"

namespace rux::http {
namespace {

Result<AiSettings> get_ai_settings(const AppState& state, const Principal& caller, Path<OrganisationPath> path) {
  if (auto match = ensure_organisation_match(caller, path->organisation_id); !match) {
    return std::unexpected(std::move(match.error()));
  }
  auto settings = organisation_ai_settings(state, path->organisation_id);
  if (!settings) return std::unexpected(std::move(settings.error()));
  if (!*settings) return std::unexpected(local_has_no_ai_settings());
  return std::move(**settings);
}

}  // namespace

void register_ai_settings_routes(RouteTable& routes) {
  add_route(routes,
            {.method = "GET",
             .path = "/v1/organisations/{organisation_id}/ai-settings",
             .operation_id = "getAiSettings",
             .tag = "organisations",
             .key_scope = "conversations:read",
             .statuses = {200, 401, 403, 404, 422},
             .narrow_errors = true},
            get_ai_settings);
}

}  // namespace rux::http
