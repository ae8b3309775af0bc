// Member routes that add to a space (core/domain/spaces/space_joins.hpp):
//   POST …/spaces/{space_id}/self-join      selfJoinSpace    self_join_space (201)
//   POST …/spaces/{space_id}/members        addSpaceMember   add_space_member (201)
//   POST …/spaces/{space_id}/members/batch  addSpaceMembers  add_space_members (200)
#include "api/http/handler.hpp"
#include "api/http/handlers/handlers.hpp"
#include "base/record_codec_impl.hpp"
#include "core/domain/spaces/space_joins.hpp"

namespace rux::http {

struct SpaceMembersPath {
  std::string organisation_id;
  std::string space_id;
};
constexpr auto describe(codec::Tag<SpaceMembersPath>) {
  return codec::record("SpaceMembersPath", codec::field("organisation_id", &SpaceMembersPath::organisation_id),
                       codec::field("space_id", &SpaceMembersPath::space_id));
}

}  // namespace rux::http

RUX_RECORD_CODEC(rux::http::SpaceMembersPath)
RUX_RECORD_CODEC(rux::SelfJoin)
RUX_RECORD_CODEC(rux::AddWorkspaceMember)
RUX_RECORD_CODEC(rux::AddWorkspaceMembers)
RUX_RECORD_CODEC(rux::AddWorkspaceMemberResult)
RUX_RECORD_CODEC(rux::AddWorkspaceMembersResult)

namespace rux::http {
namespace {

Result<Reply<WorkspaceMember>> created(Result<WorkspaceMember> member) {
  if (!member) return std::unexpected(std::move(member.error()));
  return Reply<WorkspaceMember>{.status = 201, .headers = {}, .body = std::move(*member)};
}

Result<Reply<WorkspaceMember>> self_join(const AppState& state, const Principal& caller, Path<SpaceMembersPath> path,
                                         Body<SelfJoin> body) {
  return created(self_join_space(state, caller, path->organisation_id, path->space_id, *body));
}

Result<Reply<WorkspaceMember>> add_member(const AppState& state, const Principal& caller, Path<SpaceMembersPath> path,
                                          Body<AddWorkspaceMember> body) {
  return created(add_space_member(state, caller, path->organisation_id, path->space_id, *body));
}

Result<AddWorkspaceMembersResult> add_members(const AppState& state, const Principal& caller,
                                              Path<SpaceMembersPath> path, Body<AddWorkspaceMembers> body) {
  return add_space_members(state, caller, path->organisation_id, path->space_id, *body);
}

}  // namespace

void register_space_join_routes(RouteTable& routes) {
  add_route(routes,
            {.method = "POST", .path = "/v1/organisations/{organisation_id}/spaces/{space_id}/self-join",
             .operation_id = "selfJoinSpace", .tag = "space-members", .key_scope = "people_only",
             .statuses = {201, 401, 404, 409, 422}, .narrow_errors = true},
            self_join);
  add_route(routes,
            {.method = "POST", .path = "/v1/organisations/{organisation_id}/spaces/{space_id}/members",
             .operation_id = "addSpaceMember", .tag = "space-members", .key_scope = "people_only",
             .statuses = {201, 401, 403, 404, 409, 422}, .narrow_errors = true},
            add_member);
  add_route(routes,
            {.method = "POST", .path = "/v1/organisations/{organisation_id}/spaces/{space_id}/members/batch",
             .operation_id = "addSpaceMembers", .tag = "space-members", .key_scope = "people_only",
             .statuses = {200, 401, 403, 404, 409, 422}, .narrow_errors = true},
            add_members);
}

}  // namespace rux::http
