// Connections between spaces (core/domain/reach/connection_changes.*, graph_views.*):
//   GET    /v1/organisations/{organisation_id}/space-graph                     getSpaceGraph
//   GET    /v1/organisations/{organisation_id}/spaces/{space_id}/reach         getSpaceReach
//   GET    /v1/organisations/{organisation_id}/spaces/{space_id}/space-connections
//          listSpaceConnections
//   POST   /v1/organisations/{organisation_id}/spaces/{space_id}/space-connections
//          createSpaceConnection   201
//   PATCH  /v1/organisations/{organisation_id}/space-connections/{from_space_id}/{to_space_id}
//          updateSpaceConnection
//   DELETE .../space-connections/{from_space_id}/{to_space_id}            deleteSpaceConnection  204
//   POST   .../space-connections/{from_space_id}/{to_space_id}/approve    approveSpaceConnection
//   POST   .../space-connections/{from_space_id}/{to_space_id}/decline    declineSpaceConnection 204
//   GET    .../space-connections/{from_space_id}/{to_space_id}/preview    previewSpaceConnection
#include "api/http/handler.hpp"
#include "api/http/handlers/handlers.hpp"
#include "base/record_codec_impl.hpp"
#include "core/domain/reach/connection_changes.hpp"
#include "core/domain/reach/graph_views.hpp"

namespace rux::http {

struct ConnectionsSpacePath {
  std::string organisation_id;
  std::string space_id;
};
constexpr auto describe(codec::Tag<ConnectionsSpacePath>) {
  return codec::record("ConnectionsSpacePath", codec::field("organisation_id", &ConnectionsSpacePath::organisation_id),
                       codec::field("space_id", &ConnectionsSpacePath::space_id));
}

struct GraphPath {
  std::string organisation_id;
};
constexpr auto describe(codec::Tag<GraphPath>) {
  return codec::record("GraphPath", codec::field("organisation_id", &GraphPath::organisation_id));
}

struct ConnectionPath {
  std::string organisation_id;
  std::string from_space_id;
  std::string to_space_id;
};
constexpr auto describe(codec::Tag<ConnectionPath>) {
  return codec::record("ConnectionPath", codec::field("organisation_id", &ConnectionPath::organisation_id),
                       codec::field("from_space_id", &ConnectionPath::from_space_id),
                       codec::field("to_space_id", &ConnectionPath::to_space_id));
}

// `to_space_id` is read as its alias.
struct CreateWorkspaceConnection {
  std::string to_workspace_id;
  ConnectionPermission permission = ConnectionPermission::Read;
};
constexpr auto describe(codec::Tag<CreateWorkspaceConnection>) {
  using B = CreateWorkspaceConnection;
  return codec::record("CreateWorkspaceConnection", codec::field("to_workspace_id", &B::to_workspace_id),
                       codec::field("permission", &B::permission))
      .deny_unknown_keys();
}

struct UpdateWorkspaceConnection {
  ConnectionPermission permission = ConnectionPermission::Read;
};
constexpr auto describe(codec::Tag<UpdateWorkspaceConnection>) {
  return codec::record("UpdateWorkspaceConnection",
                       codec::field("permission", &UpdateWorkspaceConnection::permission))
      .deny_unknown_keys();
}

struct ApproveWorkspaceConnection {
  std::int64_t revision = 0;
};
constexpr auto describe(codec::Tag<ApproveWorkspaceConnection>) {
  return codec::record("ApproveWorkspaceConnection",
                       codec::field("revision", &ApproveWorkspaceConnection::revision))
      .deny_unknown_keys();
}

struct PreviewQuery {
  ConnectionPermission permission = ConnectionPermission::Read;
};
constexpr auto describe(codec::Tag<PreviewQuery>) {
  return codec::record("PreviewQuery", codec::field("permission", &PreviewQuery::permission));
}

}  // namespace rux::http

RUX_RECORD_CODEC(rux::http::ConnectionsSpacePath)
RUX_RECORD_CODEC(rux::http::ConnectionPath)
RUX_RECORD_CODEC(rux::http::GraphPath)
RUX_RECORD_CODEC(rux::http::CreateWorkspaceConnection)
RUX_RECORD_CODEC(rux::http::UpdateWorkspaceConnection)
RUX_RECORD_CODEC(rux::http::ApproveWorkspaceConnection)
RUX_RECORD_CODEC(rux::http::PreviewQuery)

namespace rux::http {
namespace {

Result<Reply<WorkspaceConnectionView>> create_connection(const AppState& state, const Principal& caller,
                                                         Path<ConnectionsSpacePath> path,
                                                         Body<CreateWorkspaceConnection> body) {
  auto view = connections_create(state, caller, path->organisation_id, path->space_id, body->to_workspace_id,
                                 body->permission);
  if (!view) return std::unexpected(std::move(view.error()));
  return Reply<WorkspaceConnectionView>{.status = 201, .headers = {}, .body = std::move(*view)};
}

Result<WorkspaceConnectionView> update_connection(const AppState& state, const Principal& caller,
                                                  Path<ConnectionPath> path, Body<UpdateWorkspaceConnection> body) {
  return connections_update(state, caller, path->organisation_id, path->from_space_id, path->to_space_id,
                            body->permission);
}

Result<void> delete_connection(const AppState& state, const Principal& caller, Path<ConnectionPath> path) {
  return connections_delete(state, caller, path->organisation_id, path->from_space_id, path->to_space_id);
}

Result<WorkspaceConnectionView> approve_connection(const AppState& state, const Principal& caller,
                                                   Path<ConnectionPath> path, Body<ApproveWorkspaceConnection> body) {
  return connections_approve(state, caller, path->organisation_id, path->from_space_id, path->to_space_id,
                             body->revision);
}

Result<void> decline_connection(const AppState& state, const Principal& caller, Path<ConnectionPath> path) {
  return connections_decline(state, caller, path->organisation_id, path->from_space_id, path->to_space_id);
}

Result<WorkspaceConnectionPreview> preview_connection(const AppState& state, const Principal& caller,
                                                      Path<ConnectionPath> path, Query<PreviewQuery> query) {
  return connections_preview(state, caller, path->organisation_id, path->from_space_id, path->to_space_id,
                             query->permission);
}

Result<WorkspaceGraph> space_graph(const AppState& state, const Principal& caller, Path<GraphPath> path) {
  return graph_view(state, caller, path->organisation_id);
}

Result<WorkspaceReach> space_reach(const AppState& state, const Principal& caller, Path<ConnectionsSpacePath> path) {
  return space_reach_view(state, caller, path->organisation_id, path->space_id);
}

Result<WorkspaceConnectionList> list_connections(const AppState& state, const Principal& caller,
                                                 Path<ConnectionsSpacePath> path) {
  return space_connections_view(state, caller, path->organisation_id, path->space_id);
}

}  // namespace

// The legacy segment workspace-connections reaches these through the legacy-path layer.
void register_space_connection_routes(RouteTable& routes) {
  add_route(routes,
            {.method = "GET",
             .path = "/v1/organisations/{organisation_id}/space-graph",
             .operation_id = "getSpaceGraph",
             .tag = "spaces",
             .statuses = {200, 401, 404},
             .narrow_errors = true},
            space_graph);
  add_route(routes,
            {.method = "GET",
             .path = "/v1/organisations/{organisation_id}/spaces/{space_id}/reach",
             .operation_id = "getSpaceReach",
             .tag = "spaces",
             .statuses = {200, 401, 404},
             .narrow_errors = true},
            space_reach);
  add_route(routes,
            {.method = "GET",
             .path = "/v1/organisations/{organisation_id}/spaces/{space_id}/space-connections",
             .operation_id = "listSpaceConnections",
             .tag = "spaces",
             .statuses = {200, 401, 404},
             .narrow_errors = true},
            list_connections);
  add_route(routes,
            {.method = "POST",
             .path = "/v1/organisations/{organisation_id}/spaces/{space_id}/space-connections",
             .operation_id = "createSpaceConnection",
             .tag = "spaces",
             .statuses = {201, 401, 403, 404, 409, 422},
             .narrow_errors = true},
            create_connection);
  add_route(routes,
            {.method = "PATCH",
             .path = "/v1/organisations/{organisation_id}/space-connections/{from_space_id}/{to_space_id}",
             .operation_id = "updateSpaceConnection",
             .tag = "spaces",
             .statuses = {200, 401, 403, 404, 409, 422},
             .narrow_errors = true},
            update_connection);
  add_route(routes,
            {.method = "DELETE",
             .path = "/v1/organisations/{organisation_id}/space-connections/{from_space_id}/{to_space_id}",
             .operation_id = "deleteSpaceConnection",
             .tag = "spaces",
             .statuses = {204, 401, 403, 404, 409},
             .narrow_errors = true},
            delete_connection);
  add_route(routes,
            {.method = "POST",
             .path = "/v1/organisations/{organisation_id}/space-connections/{from_space_id}/{to_space_id}/approve",
             .operation_id = "approveSpaceConnection",
             .tag = "spaces",
             .statuses = {200, 401, 403, 404, 409, 422},
             .narrow_errors = true},
            approve_connection);
  add_route(routes,
            {.method = "POST",
             .path = "/v1/organisations/{organisation_id}/space-connections/{from_space_id}/{to_space_id}/decline",
             .operation_id = "declineSpaceConnection",
             .tag = "spaces",
             .statuses = {204, 401, 403, 404, 409},
             .narrow_errors = true},
            decline_connection);
  add_route(routes,
            {.method = "GET",
             .path = "/v1/organisations/{organisation_id}/space-connections/{from_space_id}/{to_space_id}/preview",
             .operation_id = "previewSpaceConnection",
             .tag = "spaces",
             .statuses = {200, 401, 404, 422},
             .narrow_errors = true},
            preview_connection);
}

}  // namespace rux::http
