// Folder routes (core/domain/files/):
//   POST /v1/organisations/{organisation_id}/spaces/{space_id}/folders              createFolder  files_create_folder (201)
//   GET  /v1/organisations/{organisation_id}/spaces/{space_id}/folders/{folder_id}  getFolder     files_get_folder
// Both answer the folder's view; getFolder sends its entity tag "r<revision>" as ETag.
#include "api/http/handler.hpp"
#include "api/http/handlers/handlers.hpp"
#include "api/http/response_headers.hpp"
#include "base/record_codec_impl.hpp"
#include "core/domain/files/folder_operations.hpp"

namespace rux::http {

struct FoldersPath {
  std::string organisation_id;
  std::string space_id;
};
constexpr auto describe(codec::Tag<FoldersPath>) {
  return codec::record("FoldersPath", codec::field("organisation_id", &FoldersPath::organisation_id),
                       codec::field("space_id", &FoldersPath::space_id));
}

struct FolderPath {
  std::string organisation_id;
  std::string space_id;
  std::string folder_id;
};
constexpr auto describe(codec::Tag<FolderPath>) {
  return codec::record("FolderPath", codec::field("organisation_id", &FolderPath::organisation_id),
                       codec::field("space_id", &FolderPath::space_id),
                       codec::field("folder_id", &FolderPath::folder_id));
}

// The body of createFolder: these two members and no others.
struct CreateFolder {
  std::optional<std::string> parent_id;  // absent: the space's top level
  std::string name;
};
constexpr auto describe(codec::Tag<CreateFolder>) {
  return codec::record("CreateFolder", codec::field("parent_id", &CreateFolder::parent_id),
                       codec::field("name", &CreateFolder::name))
      .deny_unknown_keys();
}

}  // namespace rux::http

RUX_RECORD_CODEC(rux::http::FoldersPath)
RUX_RECORD_CODEC(rux::http::FolderPath)
RUX_RECORD_CODEC(rux::http::CreateFolder)

namespace rux::http {
namespace {

Result<Reply<FolderEntryView>> create_folder(const AppState& state, const Principal& caller, Path<FoldersPath> path,
                                             Body<CreateFolder> body) {
  const std::optional<std::string_view> parent =
      body->parent_id ? std::optional<std::string_view>(*body->parent_id) : std::nullopt;
  auto view = files_create_folder(state, caller, path->organisation_id, path->space_id, parent, body->name);
  if (!view) return std::unexpected(std::move(view.error()));
  return Reply<FolderEntryView>{.status = 201, .headers = {}, .body = std::move(*view)};
}

Result<Reply<FolderEntryView>> get_folder(const AppState& state, const Principal& caller, Path<FolderPath> path) {
  auto view = files_get_folder(state, caller, path->organisation_id, path->space_id, path->folder_id);
  if (!view) return std::unexpected(std::move(view.error()));
  Reply<FolderEntryView> reply{.status = 200, .headers = {}, .body = std::move(*view)};
  reply.headers.set("etag", revision_etag(reply.body.revision));
  return reply;
}

}  // namespace

void register_folder_routes(RouteTable& routes) {
  add_route(routes,
            {.method = "POST", .path = "/v1/organisations/{organisation_id}/spaces/{space_id}/folders",
             .operation_id = "createFolder", .tag = "files", .key_scope = "files:write",
             .statuses = {201, 401, 403, 404, 409, 422}, .narrow_errors = true},
            create_folder);
  add_route(routes,
            {.method = "GET", .path = "/v1/organisations/{organisation_id}/spaces/{space_id}/folders/{folder_id}",
             .operation_id = "getFolder", .tag = "files", .key_scope = "files:read",
             .statuses = {200, 401, 403, 404}, .narrow_errors = true},
            get_folder);
}

}  // namespace rux::http
