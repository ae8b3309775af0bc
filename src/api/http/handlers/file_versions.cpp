// A file's version history (core/domain/files/versions.*):
//   GET  /v1/organisations/{organisation_id}/spaces/{space_id}/files/{file_id}/versions
//        listFileVersions    files_list_versions
//   POST .../files/{file_id}/versions/{version}/restore
//        restoreFileVersion  files_restore_version (If-Match: the current version id)
#include <charconv>

#include "api/http/handler.hpp"
#include "api/http/handlers/handlers.hpp"
#include "api/http/page_query.hpp"
#include "base/record_codec_impl.hpp"
#include "core/domain/files/versions.hpp"

namespace rux::http {

struct VersionsPath {
  std::string organisation_id;
  std::string space_id;
  std::string file_id;
};
constexpr auto describe(codec::Tag<VersionsPath>) {
  return codec::record("VersionsPath", codec::field("organisation_id", &VersionsPath::organisation_id),
                       codec::field("space_id", &VersionsPath::space_id),
                       codec::field("file_id", &VersionsPath::file_id));
}

struct RestoreVersionPath {
  std::string organisation_id;
  std::string space_id;
  std::string file_id;
  std::string version;  // a signed 32-bit number, read by the handler
};
constexpr auto describe(codec::Tag<RestoreVersionPath>) {
  using P = RestoreVersionPath;
  return codec::record("RestoreVersionPath", codec::field("organisation_id", &P::organisation_id),
                       codec::field("space_id", &P::space_id), codec::field("file_id", &P::file_id),
                       codec::field("version", &P::version));
}

}  // namespace rux::http

RUX_RECORD_CODEC(rux::http::VersionsPath)
RUX_RECORD_CODEC(rux::http::RestoreVersionPath)

namespace rux::http {
namespace {

Result<FileVersionList> list_file_versions(const AppState& state, const Principal& caller, const Request& request,
                                           Path<VersionsPath> path) {
  auto page = parse_page_query(request);
  if (!page) return std::unexpected(std::move(page.error()));
  return files_list_versions(state, caller, path->organisation_id, path->space_id, path->file_id, page->limit,
                             page->cursor);
}

Result<FileEntryView> restore_file_version(const AppState& state, const Principal& caller, const Request& request,
                                           Path<RestoreVersionPath> path) {
  std::int32_t version = 0;
  std::string_view text = path->version;
  if (text.starts_with('+')) text.remove_prefix(1);
  const char* end = text.data() + text.size();
  auto [at, error] = std::from_chars(text.data(), end, version);
  if (text.empty() || error != std::errc{} || at != end) {
    return std::unexpected(
        AppError::make(400, "invalid_path", "the path parameter version must be a 32-bit integer"));
  }
  return files_restore_version(state, caller, path->organisation_id, path->space_id, path->file_id, version,
                               request.headers.find("if-match"));
}

}  // namespace

void register_file_version_routes(RouteTable& routes) {
  add_route(routes,
            {.method = "GET",
             .path = "/v1/organisations/{organisation_id}/spaces/{space_id}/files/{file_id}/versions",
             .operation_id = "listFileVersions",
             .tag = "files",
             .key_scope = "files:read",
             .statuses = {200, 400, 401, 403, 404, 422},
             .narrow_errors = true},
            list_file_versions);
  add_route(routes,
            {.method = "POST",
             .path = "/v1/organisations/{organisation_id}/spaces/{space_id}/files/{file_id}/versions/{version}/restore",
             .operation_id = "restoreFileVersion",
             .tag = "files",
             .key_scope = "files:write",
             .statuses = {200, 400, 401, 403, 404, 409, 412, 413, 422, 428},
             .narrow_errors = true},
            restore_file_version);
}

}  // namespace rux::http
