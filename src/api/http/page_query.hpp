// The `cursor` and `limit` of a paged list, read from the query string the same way by
// every list route: parse_page_query reads the two keys (other keys are ignored),
// parse_page_request turns them into the store's page request.
//
//   ?limit=-1, ?limit=ten, a key twice  -> 400 `invalid_query` (the query reader's words)
//   ?limit=0, ?limit=101                -> 422 `validation_failed` "limit must be between 1 and 100"
//   a cursor that does not decode       -> 422 `validation_failed` "invalid cursor"
//   no limit / an empty cursor          -> 25 / the first page
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/app_error.hpp"
#include "core/store/page.hpp"

namespace rux::http {

struct Request;

inline constexpr std::uint32_t kDefaultPageLimit = 25;
inline constexpr std::uint32_t kMaxPageLimit = 100;

struct PageQuery {
  std::optional<std::string> cursor;
  std::optional<std::uint32_t> limit;
};

// The two keys of the request's query. `limit` must be a whole number from 0 to
// 4294967295, an optional leading "+" allowed.
[[nodiscard]] Result<PageQuery> parse_page_query(const Request& request);

// The store's page request: the limit (25 when absent) checked against 1 to 100, the
// cursor decoded (decode_cursor) into the list's resume text.
[[nodiscard]] Result<store::PageRequest> parse_page_request(const std::optional<std::string>& cursor,
                                                            std::optional<std::uint32_t> limit);

}  // namespace rux::http
