// A space's trash (core/domain/files/trash_can.*):
//   GET    /v1/organisations/{organisation_id}/spaces/{space_id}/trash   listTrash
//   POST   .../trash/{entry_id}/restore                                  restoreFromTrash
//   DELETE .../trash/{entry_id}                                          deleteFromTrash (202)
//   DELETE .../trash                                                     emptyTrash (202)
// The two deletions answer at once with the queued `file.purge` job.
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include "api/http/handler.hpp"
#include "api/http/handlers/handlers.hpp"
#include "api/http/json_answer.hpp"
#include "api/http/page_query.hpp"
#include "base/record_codec_impl.hpp"
#include "core/domain/files/trash_can.hpp"

namespace rux::http {

struct TrashPath {
  std::string organisation_id;
  std::string space_id;
};
constexpr auto describe(codec::Tag<TrashPath>) {
  return codec::record("TrashPath", codec::field("organisation_id", &TrashPath::organisation_id),
                       codec::field("space_id", &TrashPath::space_id));
}

struct TrashEntryPath {
  std::string organisation_id;
  std::string space_id;
  std::string entry_id;
};
constexpr auto describe(codec::Tag<TrashEntryPath>) {
  return codec::record("TrashEntryPath", codec::field("organisation_id", &TrashEntryPath::organisation_id),
                       codec::field("space_id", &TrashEntryPath::space_id),
                       codec::field("entry_id", &TrashEntryPath::entry_id));
}

}  // namespace rux::http

RUX_RECORD_CODEC(rux::http::TrashPath)
RUX_RECORD_CODEC(rux::http::TrashEntryPath)

namespace rux::http {
namespace {

Result<TrashPage> list_trash(const AppState& state, const Principal& caller, const Request& request,
                             Path<TrashPath> path) {
  auto page = parse_page_query(request);
  if (!page) return std::unexpected(std::move(page.error()));
  return files_list_trash(state, caller, path->organisation_id, path->space_id, page->limit, page->cursor);
}

// The entry as a listing writes it, with where it went and whether its name changed.
Result<Response> restore_from_trash(const AppState& state, const Principal& caller, Path<TrashEntryPath> path) {
  auto restored = files_restore_trash(state, caller, path->organisation_id, path->space_id, path->entry_id);
  if (!restored) return std::unexpected(std::move(restored.error()));
  boost::json::value value = boost::json::parse(answer_json(restored->entry));
  value.as_object()["restored_to_parent_id"] = restored->restored_to_parent_id;
  value.as_object()["renamed"] = restored->renamed;
  return json_answer(200, value);
}

Result<Reply<QueuedJob>> queued(Result<QueuedJob> job) {
  if (!job) return std::unexpected(std::move(job.error()));
  return Reply<QueuedJob>{.status = 202, .headers = {}, .body = std::move(*job)};
}

Result<Reply<QueuedJob>> delete_from_trash(const AppState& state, const Principal& caller,
                                           Path<TrashEntryPath> path) {
  return queued(files_purge_trash(state, caller, path->organisation_id, path->space_id,
                                  std::optional<std::string_view>(path->entry_id)));
}

Result<Reply<QueuedJob>> empty_trash(const AppState& state, const Principal& caller, Path<TrashPath> path) {
  return queued(files_purge_trash(state, caller, path->organisation_id, path->space_id, std::nullopt));
}

}  // namespace

void register_trash_routes(RouteTable& routes) {
  add_route(routes,
            {.method = "GET",
             .path = "/v1/organisations/{organisation_id}/spaces/{space_id}/trash",
             .operation_id = "listTrash",
             .tag = "files",
             .key_scope = "files:read",
             .statuses = {200, 401, 403, 404, 422},
             .narrow_errors = true},
            list_trash);
  add_route(routes,
            {.method = "POST",
             .path = "/v1/organisations/{organisation_id}/spaces/{space_id}/trash/{entry_id}/restore",
             .operation_id = "restoreFromTrash",
             .tag = "files",
             .key_scope = "files:write",
             .statuses = {200, 401, 403, 404, 409},
             .narrow_errors = true},
            restore_from_trash);
  add_route(routes,
            {.method = "DELETE",
             .path = "/v1/organisations/{organisation_id}/spaces/{space_id}/trash/{entry_id}",
             .operation_id = "deleteFromTrash",
             .tag = "files",
             .key_scope = "files:write",
             .statuses = {202, 401, 403, 404, 409},
             .narrow_errors = true},
            delete_from_trash);
  add_route(routes,
            {.method = "DELETE",
             .path = "/v1/organisations/{organisation_id}/spaces/{space_id}/trash",
             .operation_id = "emptyTrash",
             .tag = "files",
             .key_scope = "files:write",
             .statuses = {202, 401, 403, 404, 409},
             .narrow_errors = true},
            empty_trash);
}

}  // namespace rux::http
