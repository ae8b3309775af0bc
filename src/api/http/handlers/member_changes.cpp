// Member routes that change or end a membership (core/domain/spaces/member_changes.hpp):
//   PATCH  …/spaces/{space_id}/members/{user_id}  updateSpaceMember  update_space_member
//   DELETE …/spaces/{space_id}/members/{user_id}  removeSpaceMember  remove_space_member (204)
#include "api/http/handler.hpp"
#include "api/http/handlers/handlers.hpp"
#include "base/record_codec_impl.hpp"
#include "core/domain/spaces/member_changes.hpp"

namespace rux::http {

struct SpaceMemberPath {
  std::string organisation_id;
  std::string space_id;
  std::string user_id;
};
constexpr auto describe(codec::Tag<SpaceMemberPath>) {
  return codec::record("SpaceMemberPath", codec::field("organisation_id", &SpaceMemberPath::organisation_id),
                       codec::field("space_id", &SpaceMemberPath::space_id),
                       codec::field("user_id", &SpaceMemberPath::user_id));
}

}  // namespace rux::http

RUX_RECORD_CODEC(rux::http::SpaceMemberPath)
RUX_RECORD_CODEC(rux::UpdateWorkspaceMember)

namespace rux::http {
namespace {

Result<WorkspaceMember> update_member(const AppState& state, const Principal& caller, Path<SpaceMemberPath> path,
                                      Body<UpdateWorkspaceMember> body) {
  return update_space_member(state, caller, path->organisation_id, path->space_id, path->user_id, *body);
}

Result<void> remove_member(const AppState& state, const Principal& caller, Path<SpaceMemberPath> path) {
  return remove_space_member(state, caller, path->organisation_id, path->space_id, path->user_id);
}

}  // namespace

void register_member_change_routes(RouteTable& routes) {
  add_route(routes,
            {.method = "PATCH", .path = "/v1/organisations/{organisation_id}/spaces/{space_id}/members/{user_id}",
             .operation_id = "updateSpaceMember", .tag = "space-members", .key_scope = "people_only",
             .statuses = {200, 401, 403, 404, 409, 422}, .narrow_errors = true},
            update_member);
  add_route(routes,
            {.method = "DELETE", .path = "/v1/organisations/{organisation_id}/spaces/{space_id}/members/{user_id}",
             .operation_id = "removeSpaceMember", .tag = "space-members", .key_scope = "people_only",
             .statuses = {204, 401, 403, 404, 409}, .narrow_errors = true},
            remove_member);
}

}  // namespace rux::http
