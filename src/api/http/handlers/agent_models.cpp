// The assistant's model list:
//   GET /v1/organisations/{organisation_id}/agent/models  listAgentModels  list_agent_models
// Any principal of the organisation (API keys with conversations:read); another
// organisation is 404 "organisation not found". Answered also while no assistant is
// configured, so the front end can draw its model picker.
#include "api/http/handler.hpp"
#include "api/http/handlers/handlers.hpp"
#include "api/http/handlers/organisation_path.hpp"
#include "base/record_codec_impl.hpp"
#include "core/agent/agent_model_list.hpp"
#include "core/app_state.hpp"
#include "core/identity/principal.hpp"

namespace rux::http {
namespace {

Result<AgentModelList> list_models(const AppState& state, const Principal& caller, Path<OrganisationPath> path) {
  if (auto match = ensure_organisation_match(caller, path->organisation_id); !match)
    return std::unexpected(std::move(match.error()));
  return list_agent_models(state, path->organisation_id);
}

}  // namespace

void register_agent_model_routes(RouteTable& routes) {
  add_route(routes,
            {.method = "GET",
             .path = "/v1/organisations/{organisation_id}/agent/models",
             .operation_id = "listAgentModels",
             .tag = "agent",
             .key_scope = "conversations:read",
             .statuses = {200, 401, 403, 404, 500, 503},
             .narrow_errors = true},
            list_models);
}

}  // namespace rux::http
