// The search routes: every space the caller may read, or one space.
//
//   GET /v1/organisations/{organisation_id}/search                      search
//   GET /v1/organisations/{organisation_id}/spaces/{space_id}/search    searchSpace
//
// API keys reach the handler whatever their scopes; the search keeps to the kinds
// their scopes allow.
#include <charconv>

#include "api/http/handler.hpp"
#include "api/http/handlers/handlers.hpp"
#include "api/http/key_scope.hpp"
#include "api/http/layers/principal_layers.hpp"
#include "base/record_codec_impl.hpp"
#include "core/domain/search/service.hpp"
#include "core/identity/principal.hpp"

namespace rux::http {
namespace {

struct SearchPath {
  std::string organisation_id;
};
constexpr auto describe(codec::Tag<SearchPath>) {
  return codec::record("SearchPath", codec::field("organisation_id", &SearchPath::organisation_id));
}

struct SearchSpacePath {
  std::string organisation_id;
  std::string space_id;
};
constexpr auto describe(codec::Tag<SearchSpacePath>) {
  return codec::record("SearchSpacePath", codec::field("organisation_id", &SearchSpacePath::organisation_id),
                       codec::field("space_id", &SearchSpacePath::space_id));
}

// The query string as sent: every value is text until it is checked.
struct SearchQueryString {
  std::string q;
  std::optional<std::string> kinds;
  std::optional<std::string> workspace_id;
  std::optional<std::string> author;
  std::optional<Timestamp> from;
  std::optional<Timestamp> to;
  std::optional<fulltext::SearchSort> sort;
  std::optional<std::string> near_workspace_id;
  std::optional<std::string> cursor;
  std::optional<std::string> limit;
};
constexpr auto describe(codec::Tag<SearchQueryString>) {
  using R = SearchQueryString;
  using codec::field;
  return codec::record("SearchQuery", field("q", &R::q), field("kinds", &R::kinds),
                       field("workspace_id", &R::workspace_id), field("author", &R::author), field("from", &R::from),
                       field("to", &R::to), field("sort", &R::sort), field("near_workspace_id", &R::near_workspace_id),
                       field("cursor", &R::cursor), field("limit", &R::limit));
}

}  // namespace
}  // namespace rux::http

RUX_RECORD_CODEC(rux::http::SearchPath)
RUX_RECORD_CODEC(rux::http::SearchSpacePath)
RUX_RECORD_CODEC(rux::http::SearchQueryString)

namespace rux::http {
namespace {

Result<fulltext::SearchQuery> search_query(SearchQueryString in) {
  fulltext::SearchQuery out{.q = std::move(in.q),
                            .kinds = std::move(in.kinds),
                            .workspace_id = std::move(in.workspace_id),
                            .author = std::move(in.author),
                            .from = in.from,
                            .to = in.to,
                            .sort = in.sort,
                            .near_workspace_id = std::move(in.near_workspace_id),
                            .cursor = std::move(in.cursor),
                            .limit = std::nullopt};
  if (in.limit) {
    std::uint32_t limit = 0;
    const std::string& text = *in.limit;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), limit);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
      return std::unexpected(AppError::make(400, "invalid_query",
                                            "Failed to deserialize query string: limit: invalid digit found in string"));
    out.limit = limit;
  }
  return out;
}

Result<fulltext::SearchResults> answer(const AppState& state, const Principal& caller, const Request& request,
                                       std::string_view organisation_id, SearchQueryString raw,
                                       std::optional<std::string> space_id) {
  auto query = search_query(std::move(raw));
  if (!query) return std::unexpected(std::move(query.error()));
  if (auto matched = ensure_organisation_match(caller, organisation_id); !matched)
    return std::unexpected(std::move(matched.error()));
  if (space_id) query->workspace_id = std::move(space_id);
  fulltext::SearchCaller who{.principal = &caller, .key_scopes = std::nullopt, .stop = request.stop_token()};
  if (request.key_principal) {
    std::vector<std::string> scopes;
    for (ApiScope scope : request.key_principal->scopes) scopes.emplace_back(api_scope_name(scope));
    who.key_scopes = std::move(scopes);
  }
  return fulltext::run_search(state, who, organisation_id, *query, fulltext::caller_language(caller));
}

Result<fulltext::SearchResults> search(const AppState& state, const Principal& caller, const Request& request,
                                       Path<SearchPath> path, Query<SearchQueryString> query) {
  return answer(state, caller, request, path->organisation_id, std::move(*query), std::nullopt);
}

Result<fulltext::SearchResults> search_space(const AppState& state, const Principal& caller, const Request& request,
                                             Path<SearchSpacePath> path, Query<SearchQueryString> query) {
  return answer(state, caller, request, path->organisation_id, std::move(*query), path->space_id);
}

}  // namespace

void register_search_routes(RouteTable& routes) {
  add_route(routes,
            {.method = "GET",
             .path = "/v1/organisations/{organisation_id}/search",
             .operation_id = "search",
             .tag = "search",
             .key_scope = "any_key",
             .statuses = {200, 400, 401, 403, 404, 422, 503},
             .narrow_errors = true},
            search);
  add_route(routes,
            {.method = "GET",
             .path = "/v1/organisations/{organisation_id}/spaces/{space_id}/search",
             .operation_id = "searchSpace",
             .tag = "search",
             .key_scope = "any_key",
             .statuses = {200, 400, 401, 403, 404, 422, 503},
             .narrow_errors = true},
            search_space);
}

}  // namespace rux::http
