// Space routes (core/domain/spaces/):
//   GET   /v1/organisations/{organisation_id}/spaces             listSpaces   list_workspaces_page
//   POST  /v1/organisations/{organisation_id}/spaces             createSpace  create_space (201)
//   GET   /v1/organisations/{organisation_id}/spaces/{space_id}  getSpace     get_workspace_view
//   PATCH /v1/organisations/{organisation_id}/spaces/{space_id}  updateSpace  workspaces_update
//   POST  …/spaces/{space_id}/archive                         archiveSpace        set_workspace_archived
//   POST  …/spaces/{space_id}/unarchive                       unarchiveSpace      set_workspace_archived
//   DELETE …/spaces/{space_id}                                deleteSpace         delete_workspace
//   GET   …/deleted-spaces                                    listDeletedSpaces   list_deleted_workspaces
//   POST  …/deleted-spaces/{space_id}/restore                 restoreSpace        restore_deleted_workspace
//   GET   …/spaces/{space_id}/members                         listSpaceMembers    list_space_members
//   GET   …/spaces/{space_id}/events                          streamSpaceEvents   open_space_event_stream
//   GET   …/storage-usage                                     getStorageUsage     get_storage_usage
// A single space is answered with its ETag "r<revision>", which updateSpace and
// deleteSpace take back in If-Match; a tag that no longer matches is 412
// `precondition_failed` with the current view in `details.current`.
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <charconv>

#include "api/http/body_frame_sink.hpp"
#include "api/http/handler.hpp"
#include "api/http/handlers/handlers.hpp"
#include "api/http/response_headers.hpp"
#include "base/record_codec_impl.hpp"
#include "core/app_state.hpp"
#include "api/http/handlers/page_query.hpp"
#include "core/domain/spaces/space_archive.hpp"
#include "core/domain/spaces/space_changes.hpp"
#include "core/domain/spaces/space_delete.hpp"
#include "core/domain/spaces/space_events.hpp"
#include "core/domain/spaces/space_members.hpp"
#include "core/domain/spaces/space_usage.hpp"
#include "core/domain/spaces/space_list.hpp"
#include "core/domain/spaces/space_view.hpp"
#include "core/identity/principal.hpp"

namespace rux::http {

struct SpacesPath {
  std::string organisation_id;
};
constexpr auto describe(codec::Tag<SpacesPath>) {
  return codec::record("SpacesPath", codec::field("organisation_id", &SpacesPath::organisation_id));
}

struct SpacePath {
  std::string organisation_id;
  std::string space_id;
};
constexpr auto describe(codec::Tag<SpacePath>) {
  return codec::record("SpacePath", codec::field("organisation_id", &SpacePath::organisation_id),
                       codec::field("space_id", &SpacePath::space_id));
}

struct SpaceListQuery {
  std::optional<std::string> include_archived;
  std::optional<std::string> limit;
  std::optional<std::string> cursor;
};
constexpr auto describe(codec::Tag<SpaceListQuery>) {
  using Q = SpaceListQuery;
  return codec::record("SpaceListQuery", codec::field("include_archived", &Q::include_archived),
                       codec::field("limit", &Q::limit), codec::field("cursor", &Q::cursor));
}

struct MemberListQuery {
  std::optional<std::string> limit;
  std::optional<std::string> cursor;
};
constexpr auto describe(codec::Tag<MemberListQuery>) {
  return codec::record("MemberListQuery", codec::field("limit", &MemberListQuery::limit),
                       codec::field("cursor", &MemberListQuery::cursor));
}

}  // namespace rux::http

RUX_RECORD_CODEC(rux::http::MemberListQuery)
RUX_RECORD_CODEC(rux::DeletedWorkspace)
RUX_RECORD_CODEC(rux::DeletedWorkspaceList)
RUX_RECORD_CODEC(rux::WorkspaceMember)
RUX_RECORD_CODEC(rux::WorkspaceMemberList)
RUX_RECORD_CODEC(rux::WorkspaceStorageUsage)
RUX_RECORD_CODEC(rux::StorageUsageView)
RUX_RECORD_CODEC(rux::http::SpacesPath)
RUX_RECORD_CODEC(rux::http::SpacePath)
RUX_RECORD_CODEC(rux::http::SpaceListQuery)
RUX_RECORD_CODEC(rux::RecentAdminJoin)
RUX_RECORD_CODEC(rux::WorkspaceShare)
RUX_RECORD_CODEC(rux::WorkspaceView)
RUX_RECORD_CODEC(rux::WorkspacePage)
RUX_RECORD_CODEC(rux::CreateWorkspace)
RUX_RECORD_CODEC(rux::UpdateWorkspace)

namespace rux::http {
namespace {

Reply<WorkspaceView> view_reply(std::uint16_t status, WorkspaceView view) {
  Reply<WorkspaceView> reply{.status = status, .headers = {}, .body = std::move(view)};
  reply.headers.set("etag", revision_etag(reply.body.revision));
  return reply;
}

// The query's texts as the listing reads them; a value of the wrong form is refused
// before anything else is checked.
Result<WorkspaceListRequest> read_list_query(const SpaceListQuery& query) {
  WorkspaceListRequest request;
  if (query.include_archived) {
    if (*query.include_archived == "true") {
      request.include_archived = true;
    } else if (*query.include_archived != "false") {
      return std::unexpected(query_rejection_to_error("invalid value for `include_archived`: expected true or false"));
    }
  }
  auto limit = read_limit_query(query.limit);
  if (!limit) return std::unexpected(std::move(limit.error()));
  request.limit = *limit;
  request.cursor = query.cursor;
  return request;
}

Result<WorkspacePage> list_spaces(const AppState& state, const Principal& caller, Path<SpacesPath> path,
                                  Query<SpaceListQuery> query) {
  auto request = read_list_query(*query);
  if (!request) return std::unexpected(std::move(request.error()));
  return list_workspaces_page(state, caller, path->organisation_id, *request);
}

Result<Reply<WorkspaceView>> create_space_route(const AppState& state, const Principal& caller, Path<SpacesPath> path,
                                                Body<CreateWorkspace> body) {
  auto view = create_space(state, caller, path->organisation_id, *body);
  if (!view) return std::unexpected(std::move(view.error()));
  return view_reply(201, std::move(*view));
}

Result<Reply<WorkspaceView>> get_space(const AppState& state, const Principal& caller, Path<SpacePath> path) {
  auto view = get_workspace_view(state, caller, path->organisation_id, path->space_id);
  if (!view) return std::unexpected(std::move(view.error()));
  return view_reply(200, std::move(*view));
}

AppError precondition_failed(const WorkspaceView& current) {
  boost::json::object details;
  details["current"] = boost::json::parse(answer_json(current));
  return AppError::make(412, "precondition_failed", "it was changed since you loaded it").with_details(std::move(details));
}

Result<Reply<WorkspaceView>> update_space(const AppState& state, const Principal& caller, const Request& request,
                                          Path<SpacePath> path, Body<UpdateWorkspace> body) {
  auto outcome =
      workspaces_update(state, caller, path->organisation_id, path->space_id, request.headers.find("if-match"), *body);
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  if (outcome->precondition_failed) return std::unexpected(precondition_failed(outcome->view));
  return view_reply(200, std::move(outcome->view));
}

Result<Reply<WorkspaceView>> archive_space(const AppState& state, const Principal& caller, Path<SpacePath> path) {
  auto view = set_workspace_archived(state, caller, path->organisation_id, path->space_id, true);
  if (!view) return std::unexpected(std::move(view.error()));
  return view_reply(200, std::move(*view));
}

Result<Reply<WorkspaceView>> unarchive_space(const AppState& state, const Principal& caller, Path<SpacePath> path) {
  auto view = set_workspace_archived(state, caller, path->organisation_id, path->space_id, false);
  if (!view) return std::unexpected(std::move(view.error()));
  return view_reply(200, std::move(*view));
}

Result<DeletedWorkspace> delete_space(const AppState& state, const Principal& caller, const Request& request,
                                      Path<SpacePath> path) {
  auto outcome = delete_workspace(state, caller, path->organisation_id, path->space_id, request.headers.find("if-match"));
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  if (outcome->current) return std::unexpected(precondition_failed(*outcome->current));
  return std::move(*outcome->deleted);
}

Result<DeletedWorkspaceList> list_deleted_spaces(const AppState& state, const Principal& caller,
                                                 Path<SpacesPath> path) {
  return list_deleted_workspaces(state, caller, path->organisation_id);
}

Result<Reply<WorkspaceView>> restore_space(const AppState& state, const Principal& caller, Path<SpacePath> path) {
  auto view = restore_deleted_workspace(state, caller, path->organisation_id, path->space_id);
  if (!view) return std::unexpected(std::move(view.error()));
  return view_reply(200, std::move(*view));
}

Result<WorkspaceMemberList> list_members(const AppState& state, const Principal& caller, Path<SpacePath> path,
                                         Query<MemberListQuery> query) {
  auto limit = read_limit_query(query->limit);
  if (!limit) return std::unexpected(std::move(limit.error()));
  return list_space_members(state, caller, path->organisation_id, path->space_id, *limit,
                            query->cursor ? std::optional<std::string_view>(*query->cursor) : std::nullopt);
}

Result<Stream> stream_space_events(const AppState& state, const Principal& caller, Path<SpacePath> path) {
  auto body = std::make_shared<BodyStream>();
  auto opened = open_space_event_stream(state, caller, path->organisation_id, path->space_id,
                                        std::make_shared<BodyFrameSink>(body));
  if (!opened) return std::unexpected(std::move(opened.error()));
  Stream stream{.status = 200, .headers = {}, .body = std::move(body)};
  stream.headers.set("content-type", "text/event-stream");
  stream.headers.set("cache-control", "no-cache");
  return stream;
}

Result<StorageUsageView> storage_usage(const AppState& state, const Principal& caller, Path<SpacesPath> path) {
  return get_storage_usage(state, caller, path->organisation_id);
}

}  // namespace

void register_space_routes(RouteTable& routes) {
  constexpr std::string_view kSpaces = "/v1/organisations/{organisation_id}/spaces";
  constexpr std::string_view kSpace = "/v1/organisations/{organisation_id}/spaces/{space_id}";
  add_route(routes,
            {.method = "GET", .path = kSpaces, .operation_id = "listSpaces", .tag = "spaces",
             .key_scope = "workspaces:read", .statuses = {200, 400, 401, 403, 404, 422}},
            list_spaces);
  add_route(routes,
            {.method = "POST", .path = kSpaces, .operation_id = "createSpace", .tag = "spaces",
             .key_scope = "people_only", .statuses = {201, 401, 403, 404, 409, 422}, .narrow_errors = true},
            create_space_route);
  add_route(routes,
            {.method = "GET", .path = kSpace, .operation_id = "getSpace", .tag = "spaces",
             .key_scope = "workspaces:read", .statuses = {200, 401, 403, 404}, .narrow_errors = true},
            get_space);
  add_route(routes,
            {.method = "PATCH", .path = kSpace, .operation_id = "updateSpace", .tag = "spaces",
             .key_scope = "people_only", .statuses = {200, 401, 403, 404, 409, 412, 422}, .narrow_errors = true},
            update_space);
  add_route(routes,
            {.method = "DELETE", .path = kSpace, .operation_id = "deleteSpace", .tag = "spaces",
             .key_scope = "people_only", .statuses = {200, 401, 403, 404, 409, 412}, .narrow_errors = true},
            delete_space);
  add_route(routes,
            {.method = "POST", .path = "/v1/organisations/{organisation_id}/spaces/{space_id}/archive",
             .operation_id = "archiveSpace", .tag = "spaces", .key_scope = "people_only",
             .statuses = {200, 401, 403, 404, 409}, .narrow_errors = true},
            archive_space);
  add_route(routes,
            {.method = "POST", .path = "/v1/organisations/{organisation_id}/spaces/{space_id}/unarchive",
             .operation_id = "unarchiveSpace", .tag = "spaces", .key_scope = "people_only",
             .statuses = {200, 401, 403, 404, 409}, .narrow_errors = true},
            unarchive_space);
  add_route(routes,
            {.method = "GET", .path = "/v1/organisations/{organisation_id}/deleted-spaces",
             .operation_id = "listDeletedSpaces", .tag = "spaces", .key_scope = "people_only",
             .statuses = {200, 401, 403, 404}, .narrow_errors = true},
            list_deleted_spaces);
  add_route(routes,
            {.method = "POST", .path = "/v1/organisations/{organisation_id}/deleted-spaces/{space_id}/restore",
             .operation_id = "restoreSpace", .tag = "spaces", .key_scope = "people_only",
             .statuses = {200, 401, 403, 404, 409}, .narrow_errors = true},
            restore_space);
  add_route(routes,
            {.method = "GET", .path = "/v1/organisations/{organisation_id}/spaces/{space_id}/members",
             .operation_id = "listSpaceMembers", .tag = "members", .key_scope = "workspaces:read",
             .statuses = {200, 400, 401, 403, 404, 422}, .narrow_errors = true},
            list_members);
  add_route(routes,
            {.method = "GET", .path = "/v1/organisations/{organisation_id}/spaces/{space_id}/events",
             .operation_id = "streamSpaceEvents", .tag = "spaces", .key_scope = "workspaces:read",
             .statuses = {200, 401, 403, 404, 503}, .narrow_errors = true},
            stream_space_events);
  add_route(routes,
            {.method = "GET", .path = "/v1/organisations/{organisation_id}/storage-usage",
             .operation_id = "getStorageUsage", .tag = "spaces", .key_scope = "people_only",
             .statuses = {200, 401, 403, 404}, .narrow_errors = true},
            storage_usage);
}

}  // namespace rux::http
