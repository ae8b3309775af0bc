// Personal-data export routes (core/domain/exports/):
//   GET  /v1/me/data-exports                                   listMyDataExports
//   POST /v1/me/data-exports                                   requestMyDataExport
//   GET  /v1/me/data-exports/{export_id}                       getMyDataExport
//   GET  /v1/me/data-exports/{export_id}/archive               downloadMyDataExport
//   POST /v1/organisations/{organisation_id}/users/{user_id}/data-exports
//                                                              requestUserDataExport
#include <memory>
#include <optional>
#include <utility>

#include "api/http/content_headers.hpp"
#include "api/http/handler.hpp"
#include "api/http/handlers/handlers.hpp"
#include "api/http/handlers/page_query.hpp"
#include "base/record_codec_impl.hpp"
#include "core/app_state.hpp"
#include "core/domain/exports/data_exports.hpp"
#include "core/identity/principal.hpp"

namespace rux::http {

struct ExportPath {
  std::string export_id;
};
constexpr auto describe(codec::Tag<ExportPath>) {
  return codec::record("ExportPath", codec::field("export_id", &ExportPath::export_id));
}

struct UserExportPath {
  std::string organisation_id;
  std::string user_id;
};
constexpr auto describe(codec::Tag<UserExportPath>) {
  return codec::record("UserExportPath", codec::field("organisation_id", &UserExportPath::organisation_id),
                       codec::field("user_id", &UserExportPath::user_id));
}

struct ExportListQuery {
  std::optional<std::string> cursor;
  std::optional<std::string> limit;
};
constexpr auto describe(codec::Tag<ExportListQuery>) {
  return codec::record("ExportListQuery", codec::field("cursor", &ExportListQuery::cursor),
                       codec::field("limit", &ExportListQuery::limit));
}

}  // namespace rux::http

RUX_RECORD_CODEC(rux::http::ExportPath)
RUX_RECORD_CODEC(rux::http::UserExportPath)
RUX_RECORD_CODEC(rux::http::ExportListQuery)
RUX_RECORD_CODEC(rux::exports::DataExportView)
RUX_RECORD_CODEC(rux::exports::DataExportList)

namespace rux::http {
namespace {

using exports::DataExportList;
using exports::DataExportView;

Reply<DataExportView> accepted(const AppState& state, const DataExportRecord& record) {
  return Reply<DataExportView>{.status = 202, .headers = {}, .body = exports::data_export_view(record, state.clock->now())};
}

Result<DataExportList> list_my_exports(const AppState& state, const Principal& caller, Query<ExportListQuery> query) {
  auto limit = read_limit_query(query->limit);
  if (!limit) return std::unexpected(std::move(limit.error()));
  std::optional<std::string_view> cursor;
  if (query->cursor) cursor = *query->cursor;
  return exports::exports_list(state, caller, *limit, cursor);
}

Result<Reply<DataExportView>> request_my_export(const AppState& state, const Principal& caller) {
  auto record = exports::exports_request(state, caller, caller.organisation_id(), caller.user_id());
  if (!record) return std::unexpected(std::move(record.error()));
  return accepted(state, *record);
}

Result<Reply<DataExportView>> request_user_export(const AppState& state, const Principal& caller,
                                                  Path<UserExportPath> path) {
  auto record = exports::exports_request_for_user(state, caller, path->organisation_id, path->user_id);
  if (!record) return std::unexpected(std::move(record.error()));
  return accepted(state, *record);
}

Result<DataExportView> get_my_export(const AppState& state, const Principal& caller, Path<ExportPath> path) {
  auto record = exports::exports_get(state, caller, path->export_id);
  if (!record) return std::unexpected(std::move(record.error()));
  return exports::data_export_view(*record, state.clock->now());
}

Result<Stream> download_my_export(const AppState& state, const Principal& caller, Path<ExportPath> path) {
  auto download = exports::exports_download(state, caller, path->export_id);
  if (!download) return std::unexpected(std::move(download.error()));
  auto body = std::make_shared<BodyStream>();
  Stream stream{.status = 200, .headers = {}, .body = body};
  stream.headers.set("content-type", "application/zip");
  stream.headers.set("content-length", std::to_string(download->size));
  // The name is "rux-data-export-<uuid>.zip": plain ASCII, the same in both forms.
  stream.headers.set("content-disposition", "attachment; filename=\"" + download->file_name +
                                                "\"; filename*=UTF-8''" + download->file_name);
  stream.headers.set("x-content-type-options", "nosniff");
  stream.headers.set("content-security-policy", "sandbox; default-src 'none'");
  stream.headers.set("cache-control", "private, no-store");
  pump_blob_body(std::move(download->body), std::move(body));
  return stream;
}

Operation export_op(std::string_view method, std::string_view path, std::string_view operation_id,
                    std::vector<std::uint16_t> statuses) {
  return {.method = method, .path = path, .operation_id = operation_id, .tag = "data-exports",
          .key_scope = "people_only", .statuses = std::move(statuses), .narrow_errors = true};
}

}  // namespace

void register_data_export_routes(RouteTable& routes) {
  add_route(routes, export_op("GET", "/v1/me/data-exports", "listMyDataExports", {200, 401, 403, 422}),
            list_my_exports);
  add_route(routes,
            export_op("POST", "/v1/me/data-exports", "requestMyDataExport", {202, 401, 403, 404, 409, 429, 503}),
            request_my_export);
  add_route(routes, export_op("GET", "/v1/me/data-exports/{export_id}", "getMyDataExport", {200, 401, 403, 404}),
            get_my_export);
  add_route(routes,
            export_op("GET", "/v1/me/data-exports/{export_id}/archive", "downloadMyDataExport",
                      {200, 401, 403, 404, 409, 410, 503}),
            download_my_export);
  add_route(routes,
            export_op("POST", "/v1/organisations/{organisation_id}/users/{user_id}/data-exports",
                      "requestUserDataExport", {202, 401, 403, 404, 409, 429, 503}),
            request_user_export);
}

}  // namespace rux::http
