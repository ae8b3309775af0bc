// Browsing, finding, renaming, moving and trashing entries
// (core/domain/files/):
//   GET    /v1/organisations/{organisation_id}/spaces/{space_id}/entries
//   listEntries    files_list_folder GET    .../entries/search searchEntries
//   files_search_entries GET    .../files/{file_id} getFile files_get_file
//   PATCH  .../files/{file_id} updateFile     files_update_file DELETE
//   .../files/{file_id} trashFile      trash_file PATCH .../folders/{folder_id}
//   updateFolder   files_update_folder DELETE .../folders/{folder_id}
//   trashFolder    files_trash_folder
// The single-entry answers send the entity tag "r<revision>" as ETag; updates
// and trashes compare If-Match with it.
#include "api/http/handler.hpp"
#include "api/http/handlers/handlers.hpp"
#include "api/http/page_query.hpp"
#include "api/http/response_headers.hpp"
#include "base/record_codec_impl.hpp"
#include "core/domain/files/entry_list.hpp"
#include "core/domain/files/entry_move.hpp"
#include "core/domain/files/entry_search.hpp"
#include "core/domain/files/file_get.hpp"
#include "core/domain/files/trash.hpp"

namespace rux::http {

struct EntriesPath {
  std::string organisation_id;
  std::string space_id;
};
constexpr auto describe(codec::Tag<EntriesPath>) {
  return codec::record("EntriesPath", codec::field("organisation_id", &EntriesPath::organisation_id),
                       codec::field("space_id", &EntriesPath::space_id));
}

struct EntryFilePath {
  std::string organisation_id;
  std::string space_id;
  std::string file_id;
};
constexpr auto describe(codec::Tag<EntryFilePath>) {
  return codec::record("EntryFilePath", codec::field("organisation_id", &EntryFilePath::organisation_id),
                       codec::field("space_id", &EntryFilePath::space_id),
                       codec::field("file_id", &EntryFilePath::file_id));
}

struct EntryFolderPath {
  std::string organisation_id;
  std::string space_id;
  std::string folder_id;
};
constexpr auto describe(codec::Tag<EntryFolderPath>) {
  return codec::record("EntryFolderPath", codec::field("organisation_id", &EntryFolderPath::organisation_id),
                       codec::field("space_id", &EntryFolderPath::space_id),
                       codec::field("folder_id", &EntryFolderPath::folder_id));
}

// The listing's own keys; `cursor` and `limit` are read by the shared page
// reader.
struct ListEntriesQuery {
  std::optional<std::string> parent_id;
  std::optional<EntrySort> sort;
  std::optional<SortOrder> order;
};
constexpr auto describe(codec::Tag<ListEntriesQuery>) {
  return codec::record("ListEntriesQuery", codec::field("parent_id", &ListEntriesQuery::parent_id),
                       codec::field("sort", &ListEntriesQuery::sort), codec::field("order", &ListEntriesQuery::order));
}

struct SearchEntriesQuery {
  std::string q;
};
constexpr auto describe(codec::Tag<SearchEntriesQuery>) {
  return codec::record("SearchEntriesQuery", codec::field("q", &SearchEntriesQuery::q));
}

}  // namespace rux::http

RUX_RECORD_CODEC(rux::http::EntriesPath)
RUX_RECORD_CODEC(rux::http::EntryFilePath)
RUX_RECORD_CODEC(rux::http::EntryFolderPath)
RUX_RECORD_CODEC(rux::http::ListEntriesQuery)
RUX_RECORD_CODEC(rux::http::SearchEntriesQuery)

namespace rux::http {
namespace {

template <class T>
Reply<T> tagged(T view) {
  Reply<T> reply{.status = 200, .headers = {}, .body = std::move(view)};
  reply.headers.set("etag", revision_etag(reply.body.revision));
  return reply;
}

Result<EntryList> list_entries(const AppState& state, const Principal& caller, const Request& request,
                               Path<EntriesPath> path, Query<ListEntriesQuery> query) {
  auto page = parse_page_query(request);
  if (!page) return std::unexpected(std::move(page.error()));
  const std::string folder_id = query->parent_id.value_or(std::string(kRootFolderId));
  ListFolderRequest list{.folder_id = folder_id,
                         .sort = query->sort.value_or(EntrySort::Name),
                         .order = query->order.value_or(SortOrder::Asc),
                         .cursor = page->cursor ? std::optional<std::string_view>(*page->cursor) : std::nullopt,
                         .limit = page->limit};
  return files_list_folder(state, caller, path->organisation_id, path->space_id, list);
}

Result<EntrySearchPage> search_entries(const AppState& state, const Principal& caller, const Request& request,
                                       Path<EntriesPath> path, Query<SearchEntriesQuery> query) {
  auto page = parse_page_query(request);
  if (!page) return std::unexpected(std::move(page.error()));
  auto request_page = parse_page_request(page->cursor, page->limit);
  if (!request_page) return std::unexpected(std::move(request_page.error()));
  return files_search_entries(state, caller, path->organisation_id, path->space_id, query->q, *request_page);
}

Result<Reply<FileEntryView>> get_file(const AppState& state, const Principal& caller, Path<EntryFilePath> path) {
  auto view = files_get_file(state, caller, path->organisation_id, path->space_id, path->file_id);
  if (!view) return std::unexpected(std::move(view.error()));
  return tagged(std::move(*view));
}

Result<Reply<FileEntryView>> update_file(const AppState& state, const Principal& caller, const Request& request,
                                         Path<EntryFilePath> path, Body<UpdateEntry> body) {
  auto view = files_update_file(state, caller, path->organisation_id, path->space_id, path->file_id, *body,
                                request.headers.find("if-match"));
  if (!view) return std::unexpected(std::move(view.error()));
  return tagged(std::move(*view));
}

Result<TrashItem> trash_file_route(const AppState& state, const Principal& caller, const Request& request,
                                   Path<EntryFilePath> path) {
  return trash_file(state, caller, path->organisation_id, path->space_id, path->file_id,
                    request.headers.find("if-match"));
}

Result<Reply<FolderEntryView>> update_folder(const AppState& state, const Principal& caller, const Request& request,
                                             Path<EntryFolderPath> path, Body<UpdateEntry> body) {
  auto view = files_update_folder(state, caller, path->organisation_id, path->space_id, path->folder_id, *body,
                                  request.headers.find("if-match"));
  if (!view) return std::unexpected(std::move(view.error()));
  return tagged(std::move(*view));
}

Result<TrashItem> trash_folder(const AppState& state, const Principal& caller, const Request& request,
                               Path<EntryFolderPath> path) {
  return files_trash_folder(state, caller, path->organisation_id, path->space_id, path->folder_id,
                            request.headers.find("if-match"));
}

}  // namespace

void register_entry_routes(RouteTable& routes) {
  add_route(routes,
            {.method = "GET",
             .path = "/v1/organisations/{organisation_id}/spaces/{space_id}/entries",
             .operation_id = "listEntries",
             .tag = "files",
             .key_scope = "files:read",
             .statuses = {200, 400, 401, 403, 404, 422},
             .narrow_errors = true},
            list_entries);
  add_route(routes,
            {.method = "GET",
             .path = "/v1/organisations/{organisation_id}/spaces/{space_id}/"
                     "entries/search",
             .operation_id = "searchEntries",
             .tag = "files",
             .key_scope = "files:read",
             .statuses = {200, 400, 401, 403, 404, 422},
             .narrow_errors = true},
            search_entries);
  add_route(routes,
            {.method = "GET",
             .path = "/v1/organisations/{organisation_id}/spaces/{space_id}/"
                     "files/{file_id}",
             .operation_id = "getFile",
             .tag = "files",
             .key_scope = "files:read",
             .statuses = {200, 401, 403, 404},
             .narrow_errors = true},
            get_file);
  add_route(routes,
            {.method = "PATCH",
             .path = "/v1/organisations/{organisation_id}/spaces/{space_id}/"
                     "files/{file_id}",
             .operation_id = "updateFile",
             .tag = "files",
             .key_scope = "files:write",
             .statuses = {200, 401, 403, 404, 409, 412, 422},
             .narrow_errors = true},
            update_file);
  add_route(routes,
            {.method = "DELETE",
             .path = "/v1/organisations/{organisation_id}/spaces/{space_id}/"
                     "files/{file_id}",
             .operation_id = "trashFile",
             .tag = "files",
             .key_scope = "files:write",
             .statuses = {200, 401, 403, 404, 409, 412, 422},
             .narrow_errors = true},
            trash_file_route);
  add_route(routes,
            {.method = "PATCH",
             .path = "/v1/organisations/{organisation_id}/spaces/{space_id}/"
                     "folders/{folder_id}",
             .operation_id = "updateFolder",
             .tag = "files",
             .key_scope = "files:write",
             .statuses = {200, 401, 403, 404, 409, 412, 422},
             .narrow_errors = true},
            update_folder);
  add_route(routes,
            {.method = "DELETE",
             .path = "/v1/organisations/{organisation_id}/spaces/{space_id}/"
                     "folders/{folder_id}",
             .operation_id = "trashFolder",
             .tag = "files",
             .key_scope = "files:write",
             .statuses = {200, 401, 403, 404, 409, 412, 422},
             .narrow_errors = true},
            trash_folder);
}

}  // namespace rux::http
