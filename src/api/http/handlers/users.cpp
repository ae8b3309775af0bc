// User routes (core/domain/users/):
//   GET /v1/organisations/{organisation_id}/users   listUsers   list_users_page
#include "api/http/handler.hpp"
#include "api/http/handlers/handlers.hpp"
#include "api/http/handlers/page_query.hpp"
#include "base/record_codec_impl.hpp"
#include "core/domain/users/user_list.hpp"

namespace rux::http {

struct UsersPath {
  std::string organisation_id;
};
constexpr auto describe(codec::Tag<UsersPath>) {
  return codec::record("UsersPath", codec::field("organisation_id", &UsersPath::organisation_id));
}

struct UserListQuery {
  std::optional<std::string> q;
  std::optional<std::string> cursor;
  std::optional<std::string> limit;
};
constexpr auto describe(codec::Tag<UserListQuery>) {
  using Q = UserListQuery;
  return codec::record("UserListQuery", codec::field("q", &Q::q), codec::field("cursor", &Q::cursor),
                       codec::field("limit", &Q::limit));
}

}  // namespace rux::http

RUX_RECORD_CODEC(rux::http::UsersPath)
RUX_RECORD_CODEC(rux::http::UserListQuery)
RUX_RECORD_CODEC(rux::User)
RUX_RECORD_CODEC(rux::UserPage)

namespace rux::http {
namespace {

std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
  return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

Result<UserPage> list_users(const AppState& state, const Principal& caller, Path<UsersPath> path,
                            Query<UserListQuery> query) {
  auto limit = read_limit_query(query->limit);
  if (!limit) return std::unexpected(std::move(limit.error()));
  return list_users_page(state, caller, path->organisation_id, view_of(query->q), *limit, view_of(query->cursor));
}

}  // namespace

void register_user_routes(RouteTable& routes) {
  add_route(routes,
            {.method = "GET", .path = "/v1/organisations/{organisation_id}/users", .operation_id = "listUsers",
             .tag = "users", .key_scope = "people_only", .statuses = {200, 400, 401, 403, 404, 422},
             .narrow_errors = true},
            list_users);
}

}  // namespace rux::http
