// File routes (core/domain/files/):
//   POST /v1/organisations/{organisation_id}/spaces/{space_id}/files  uploadFile  files_create_file (201, or 200
//                                                                     when the upload became a new version)
//   PUT  .../files/{file_id}/content  uploadFileVersion  files_write_content: a save based on the version If-Match
//                                     names
//   GET  .../files/{file_id}/content  downloadFile  files_open_content: one clean version, whole or a byte range
//                                     (HEAD answers the same head without the body)
// The upload's body is the file's raw content; its name, folder and conflict rule come in
// the query string.
#include <charconv>

#include "api/http/body_stream.hpp"
#include "api/http/callback_queries.hpp"
#include "api/http/content_headers.hpp"
#include "api/http/handler.hpp"
#include "api/http/header_values.hpp"
#include "api/http/handlers/handlers.hpp"
#include "base/record_codec_impl.hpp"
#include "core/app_state.hpp"
#include "core/domain/files/download.hpp"
#include "core/domain/files/upload_file.hpp"
#include "core/domain/files/write_version.hpp"

namespace rux {
RUX_ENUM_SPELLINGS(OnConflict, "fail", "new_version", "rename")
}  // namespace rux

namespace rux::http {

struct FilesPath {
  std::string organisation_id;
  std::string space_id;
};
constexpr auto describe(codec::Tag<FilesPath>) {
  return codec::record("FilesPath", codec::field("organisation_id", &FilesPath::organisation_id),
                       codec::field("space_id", &FilesPath::space_id));
}

struct UploadQuery {
  std::optional<std::string> parent_id;
  std::string name;
  std::optional<OnConflict> on_conflict;
};
constexpr auto describe(codec::Tag<UploadQuery>) {
  return codec::record("UploadQuery", codec::field("parent_id", &UploadQuery::parent_id),
                       codec::field("name", &UploadQuery::name),
                       codec::field("on_conflict", &UploadQuery::on_conflict));
}

struct FileContentPath {
  std::string organisation_id;
  std::string space_id;
  std::string file_id;
};
constexpr auto describe(codec::Tag<FileContentPath>) {
  return codec::record("FileContentPath", codec::field("organisation_id", &FileContentPath::organisation_id),
                       codec::field("space_id", &FileContentPath::space_id),
                       codec::field("file_id", &FileContentPath::file_id));
}

struct FileDownloadQuery {
  std::optional<std::string> version;  // a signed 32-bit number, read by the handler
  std::optional<Disposition> disposition;
  std::optional<std::string> format;
};
constexpr auto describe(codec::Tag<FileDownloadQuery>) {
  return codec::record("FileDownloadQuery", codec::field("version", &FileDownloadQuery::version),
                       codec::field("disposition", &FileDownloadQuery::disposition),
                       codec::field("format", &FileDownloadQuery::format));
}

}  // namespace rux::http

RUX_RECORD_CODEC(rux::http::FileDownloadQuery)
RUX_RECORD_CODEC(rux::http::FileContentPath)
RUX_RECORD_CODEC(rux::http::FilesPath)
RUX_RECORD_CODEC(rux::http::UploadQuery)

namespace rux::http {
namespace {

// The Content-Length as a number: digits with at most one leading '+'; anything else,
// or a value past 2^64 - 1, is no length.
std::optional<std::uint64_t> declared_length(std::string_view text) {
  if (!is_visible_ascii(text)) return std::nullopt;
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Uploads are bounded by the admission's limit: the listener refuses a longer declared
// length before reading any of it.
constexpr std::size_t kUploadBodyLimit = 104'857'600;

// The upload's bytes as they arrive from the client (the listener's stream, which gives
// up after a stall on the state's time), or the whole body where it was handed over at
// once (the desktop bridge).
blob::BlobBodyPtr upload_body(const AppState& state, const Request& request) {
  if (request.body_stream) return received_body(request.body_stream, state.sleeper);
  return blob::body_of_bytes(request.body);
}

Result<Reply<FileEntryView>> upload_file(const AppState& state, const Principal& caller, const Request& request,
                                         Path<FilesPath> path, Query<UploadQuery> query) {
  UploadBody upload;
  if (auto type = request.headers.find("content-type"); type && is_visible_ascii(*type)) {
    upload.declared_type = std::string(*type);
  }
  if (auto length = request.headers.find("content-length")) upload.declared_length = declared_length(*length);
  upload.body = upload_body(state, request);
  const std::optional<std::string_view> parent =
      query->parent_id ? std::optional<std::string_view>(*query->parent_id) : std::nullopt;
  auto created = files_create_file(state, caller, path->organisation_id, path->space_id, parent, query->name,
                                   query->on_conflict.value_or(OnConflict::Fail), std::move(upload));
  if (!created) return std::unexpected(std::move(created.error()));
  return Reply<FileEntryView>{
      .status = static_cast<std::uint16_t>(created->created ? 201 : 200), .headers = {}, .body = std::move(created->view)};
}

Result<FileEntryView> upload_file_version(const AppState& state, const Principal& caller, const Request& request,
                                          Path<FileContentPath> path) {
  std::optional<std::string_view> if_match = request.headers.find("if-match");
  if (if_match && !is_visible_ascii(*if_match)) if_match.reset();
  std::optional<std::string> declared_type;
  if (auto type = request.headers.find("content-type"); type && is_visible_ascii(*type)) declared_type = std::string(*type);
  std::optional<std::uint64_t> length;
  if (auto header = request.headers.find("content-length")) length = declared_length(*header);
  return files_write_content(state, caller, path->organisation_id, path->space_id, path->file_id, if_match,
                             std::move(declared_type), length, upload_body(state, request));
}

Result<std::int32_t> read_version_query(std::string_view text) {
  std::int32_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size())
    return std::unexpected(query_rejection_to_error("invalid value for `version`: expected a whole number"));
  return n;
}

// The answer of a failed open, with the headers that tell the client when to come back
// or how large the file is.
Response content_error_answer(const Request& request, const AppError& error) {
  Response r = handler_error_answer(request, error);
  file_content_headers(r.headers, error);
  return r;
}

Result<Response> download_file(const AppState& state, const Principal& caller, const Request& request,
                               Path<FileContentPath> path, Query<FileDownloadQuery> query) {
  std::optional<std::int32_t> version;
  if (query->version) {
    auto number = read_version_query(*query->version);
    if (!number) return std::unexpected(std::move(number.error()));
    version = *number;
  }
  const std::optional<ByteRange> asked = parse_byte_range(request.headers);
  auto open = [&](std::optional<std::int32_t> version, std::optional<AskedRange> range) {
    return files_open_content(state, caller, path->organisation_id, path->space_id, path->file_id, version, range);
  };
  std::optional<AskedRange> range;
  const std::optional<std::int32_t> asked_version = version;
  if (asked) {
    switch (asked->kind) {
      case ByteRange::Kind::FromTo: range = AskedRange{asked->first, asked->last}; break;
      case ByteRange::Kind::From: range = AskedRange{asked->first, std::nullopt}; break;
      case ByteRange::Kind::Suffix:
        if (asked->suffix == 0) {
          range = AskedRange{UINT64_MAX, std::nullopt};  // no bytes: never satisfiable
          break;
        }
        {
          // The size comes from a first open; the second reads the same version, so the
          // bytes and their Content-Range describe one version even if a newer one
          // became clean in between.
          auto sized = open(version, std::nullopt);
          if (!sized) return content_error_answer(request, sized.error());
          version = sized->version;
          const std::uint64_t size = sized->size;
          range = AskedRange{size > asked->suffix ? size - asked->suffix : 0, std::nullopt};
        }
        break;
    }
  }
  auto opened = open(version, range);
  if (!opened) return content_error_answer(request, opened.error());
  const std::string etag = "\"" + opened->version_id + "\"";
  if (range) {
    if (auto condition = request.headers.find("if-range"); condition && is_visible_ascii(*condition)) {
      if (trim_ows(*condition) != etag) {
        opened = open(asked_version, std::nullopt);
        if (!opened) return content_error_answer(request, opened.error());
      }
    }
  }
  const std::string served_etag = "\"" + opened->version_id + "\"";
  const bool etag_sendable = is_visible_ascii(served_etag);
  if (if_none_match_matches(request.headers, served_etag)) {
    Response r;
    r.status = 304;
    defensive_content_headers(r.headers);
    if (etag_sendable) r.headers.set("etag", served_etag);
    return r;
  }
  Response r;
  r.status = opened->range ? 206 : 200;
  content_type_header(r.headers, opened->content_type);
  content_disposition_header(r.headers, query->disposition == Disposition::Inline, opened->content_type,
                             opened->file_name);
  if (etag_sendable) r.headers.set("etag", served_etag);
  defensive_content_headers(r.headers);
  content_range_headers(r.headers, opened->size, opened->range);
  r.stream = std::make_shared<BodyStream>();
  if (request.method == "HEAD") {
    // The head alone is sent: the content is dropped unread.
    r.stream->finish();
  } else {
    pump_blob_body(std::move(opened->body), r.stream);
  }
  return r;
}

}  // namespace

void register_file_routes(RouteTable& routes) {
  add_route(routes,
            {.method = "POST", .path = "/v1/organisations/{organisation_id}/spaces/{space_id}/files",
             .operation_id = "uploadFile", .tag = "files", .key_scope = "files:write",
             .statuses = {200, 201, 400, 401, 403, 404, 409, 411, 413, 422, 429, 503},
             // As long as the client needs to send the body.
             .time_limit = TimeLimit::None, .narrow_errors = true,
             .body_limit = kUploadBodyLimit, .streamed_body = true},
            upload_file);
  add_route(routes,
            {.method = "PUT", .path = "/v1/organisations/{organisation_id}/spaces/{space_id}/files/{file_id}/content",
             .operation_id = "uploadFileVersion", .tag = "files", .key_scope = "files:write",
             .statuses = {200, 400, 401, 403, 404, 409, 411, 412, 413, 428, 429, 503},
             .time_limit = TimeLimit::None, .narrow_errors = true, .body_limit = kUploadBodyLimit,
             .streamed_body = true},
            upload_file_version);
  add_route(routes,
            {.method = "GET", .path = "/v1/organisations/{organisation_id}/spaces/{space_id}/files/{file_id}/content",
             .operation_id = "downloadFile", .tag = "files", .key_scope = "files:read",
             .statuses = {200, 206, 304, 400, 401, 403, 404, 409, 416, 503},
             // As long as the client takes to read the content.
             .time_limit = TimeLimit::None, .narrow_errors = true},
            download_file);
}

}  // namespace rux::http
