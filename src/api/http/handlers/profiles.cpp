// Profile cards (core/domain/users/profiles.hpp):
//   GET   /v1/organisations/{organisation_id}/me/profile               getMyProfile
//   PATCH /v1/organisations/{organisation_id}/me/profile               updateMyProfile
//   GET   /v1/organisations/{organisation_id}/users/{user_id}/profile  getUserProfile
//   GET   …/spaces/{space_id}/agents/{agent_id}                        getSpaceAgentProfile
#include "api/http/handler.hpp"
#include "api/http/handlers/handlers.hpp"
#include "base/record_codec_impl.hpp"
#include "core/domain/users/profiles.hpp"

namespace rux::http {

struct ProfileOrganisationPath {
  std::string organisation_id;
};
constexpr auto describe(codec::Tag<ProfileOrganisationPath>) {
  return codec::record("ProfileOrganisationPath",
                       codec::field("organisation_id", &ProfileOrganisationPath::organisation_id));
}

struct UserProfilePath {
  std::string organisation_id;
  std::string user_id;
};
constexpr auto describe(codec::Tag<UserProfilePath>) {
  return codec::record("UserProfilePath", codec::field("organisation_id", &UserProfilePath::organisation_id),
                       codec::field("user_id", &UserProfilePath::user_id));
}

struct AgentProfilePath {
  std::string organisation_id;
  std::string space_id;
  std::string agent_id;
};
constexpr auto describe(codec::Tag<AgentProfilePath>) {
  return codec::record("AgentProfilePath", codec::field("organisation_id", &AgentProfilePath::organisation_id),
                       codec::field("space_id", &AgentProfilePath::space_id),
                       codec::field("agent_id", &AgentProfilePath::agent_id));
}

}  // namespace rux::http

RUX_RECORD_CODEC(rux::http::ProfileOrganisationPath)
RUX_RECORD_CODEC(rux::http::UserProfilePath)
RUX_RECORD_CODEC(rux::http::AgentProfilePath)
RUX_RECORD_CODEC(rux::ProfileCard)
RUX_RECORD_CODEC(rux::SharedWorkspace)
RUX_RECORD_CODEC(rux::UpdateProfile)
RUX_RECORD_CODEC(rux::AgentProfileCard)

namespace rux::http {
namespace {

Result<ProfileCard> my_profile(const AppState& state, const Principal& caller, Path<ProfileOrganisationPath> path) {
  return read_profile_card(state, caller, path->organisation_id, caller.user_id(), true);
}

Result<ProfileCard> user_profile(const AppState& state, const Principal& caller, Path<UserProfilePath> path) {
  return read_profile_card(state, caller, path->organisation_id, path->user_id, false);
}

Result<ProfileCard> update_profile(const AppState& state, const Principal& caller, Path<ProfileOrganisationPath> path,
                                   Body<UpdateProfile> body) {
  return update_my_profile(state, caller, path->organisation_id, *body);
}

Result<AgentProfileCard> agent_profile(const AppState& state, const Principal& caller, Path<AgentProfilePath> path) {
  return space_agent_profile(state, caller, path->organisation_id, path->space_id, path->agent_id);
}

}  // namespace

void register_profile_routes(RouteTable& routes) {
  add_route(routes,
            {.method = "GET", .path = "/v1/organisations/{organisation_id}/me/profile", .operation_id = "getMyProfile",
             .tag = "profiles", .key_scope = "any_key", .statuses = {200, 401, 403, 404}, .narrow_errors = true},
            my_profile);
  add_route(routes,
            {.method = "PATCH", .path = "/v1/organisations/{organisation_id}/me/profile",
             .operation_id = "updateMyProfile", .tag = "profiles", .key_scope = "any_key",
             .statuses = {200, 401, 403, 404, 422}, .narrow_errors = true},
            update_profile);
  add_route(routes,
            {.method = "GET", .path = "/v1/organisations/{organisation_id}/users/{user_id}/profile",
             .operation_id = "getUserProfile", .tag = "profiles", .key_scope = "any_key",
             .statuses = {200, 401, 403, 404}, .narrow_errors = true},
            user_profile);
  add_route(routes,
            {.method = "GET", .path = "/v1/organisations/{organisation_id}/spaces/{space_id}/agents/{agent_id}",
             .operation_id = "getSpaceAgentProfile", .tag = "profiles", .key_scope = "workspaces:read",
             .statuses = {200, 401, 403, 404}, .narrow_errors = true},
            agent_profile);
}

}  // namespace rux::http
