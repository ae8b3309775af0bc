// Organisation routes (core/domain/organisations/):
//   GET   /v1/organisations                  listOrganisations    every organisation for a platform
//                                                                 admin, by slug; else the caller's own
//   POST  /v1/organisations                  createOrganisation   platform admins
//   GET   /v1/organisations/{organisation_id}  getOrganisation    a platform admin or a caller of it
//   PATCH /v1/organisations/{organisation_id}  updateOrganisation its owners and admins
//   GET   /v1/organisations/{organisation_id}/conversation-settings    getOrganisationConversationSettings
//   PATCH /v1/organisations/{organisation_id}/conversation-settings    updateOrganisationConversationSettings
// Errors keep their status when the route documents it; `unavailable` is answered 503
// with Retry-After, anything else 500 with its own body.
#include "api/http/handler.hpp"
#include "api/http/handlers/handlers.hpp"
#include "api/http/handlers/organisation_path.hpp"
#include "api/http/page_query.hpp"
#include "base/record_codec_impl.hpp"
#include "core/app_state.hpp"
#include "core/domain/organisations/conversation_settings.hpp"
#include "core/domain/organisations/organisation_changes.hpp"

RUX_RECORD_CODEC(rux::http::OrganisationPath)

namespace rux::http {
namespace {

Result<OrganisationPage> list_organisations_route(const AppState& state, const Principal& caller,
                                                  const Request& request) {
  auto query = parse_page_query(request);
  if (!query) return std::unexpected(std::move(query.error()));
  auto page = parse_page_request(query->cursor, query->limit);
  if (!page) return std::unexpected(std::move(page.error()));
  return list_organisations(state, caller, *page);
}

Result<Reply<OrganisationView>> create_organisation_route(const AppState& state, const Principal& caller,
                                                          Body<CreateOrganisation> body) {
  auto created = create_organisation(state, caller, *body);
  if (!created) return std::unexpected(std::move(created.error()));
  return Reply<OrganisationView>{.status = 201, .headers = {}, .body = std::move(*created)};
}

Result<OrganisationView> get_organisation_route(const AppState& state, const Principal& caller,
                                                Path<OrganisationPath> path) {
  return get_organisation(state, caller, path->organisation_id);
}

Result<OrganisationView> update_organisation_route(const AppState& state, const Principal& caller,
                                                   Path<OrganisationPath> path, Body<UpdateOrganisation> body) {
  return update_organisation(state, caller, path->organisation_id, *body);
}

Result<OrganisationConversationSettings> get_conversation_settings_route(const AppState& state,
                                                                         const Principal& caller,
                                                                         Path<OrganisationPath> path) {
  return read_organisation_conversation_settings(state, caller, path->organisation_id);
}

Result<OrganisationConversationSettings> update_conversation_settings_route(
    const AppState& state, const Principal& caller, Path<OrganisationPath> path,
    Body<UpdateOrganisationConversationSettings> body) {
  return update_organisation_conversation_settings(state, caller, path->organisation_id, *body);
}

}  // namespace

void register_organisation_routes(RouteTable& routes) {
  constexpr std::string_view kOrganisation = "/v1/organisations/{organisation_id}";
  constexpr std::string_view kSettings = "/v1/organisations/{organisation_id}/conversation-settings";
  // 400: a `cursor` or `limit` the query reader refuses.
  add_route(routes,
            {.method = "GET", .path = "/v1/organisations", .operation_id = "listOrganisations",
             .tag = "organisations", .key_scope = "people_only", .statuses = {200, 400, 401, 403, 422},
             .narrow_errors = true},
            list_organisations_route);
  add_route(routes,
            {.method = "POST", .path = "/v1/organisations", .operation_id = "createOrganisation",
             .tag = "organisations", .key_scope = "people_only", .statuses = {201, 401, 403, 409, 422, 503},
             .narrow_errors = true},
            create_organisation_route);
  add_route(routes,
            {.method = "GET", .path = kOrganisation, .operation_id = "getOrganisation", .tag = "organisations",
             .key_scope = "people_only", .statuses = {200, 401, 403, 404}, .narrow_errors = true},
            get_organisation_route);
  add_route(routes,
            {.method = "PATCH", .path = kOrganisation, .operation_id = "updateOrganisation", .tag = "organisations",
             .key_scope = "people_only", .statuses = {200, 401, 403, 404, 422}, .narrow_errors = true},
            update_organisation_route);
  add_route(routes,
            {.method = "GET", .path = kSettings, .operation_id = "getOrganisationConversationSettings",
             .tag = "organisations", .key_scope = "people_only", .statuses = {200, 401, 403, 404, 422},
             .narrow_errors = true},
            get_conversation_settings_route);
  add_route(routes,
            {.method = "PATCH", .path = kSettings, .operation_id = "updateOrganisationConversationSettings",
             .tag = "organisations", .key_scope = "people_only", .statuses = {200, 401, 403, 404, 422},
             .narrow_errors = true},
            update_conversation_settings_route);
}

}  // namespace rux::http
