// Reading a query string into a query type: a record (base/record_codec.hpp) whose
// fields are optional texts or enums.
//
// The raw query is first normalised for the type's field names (aliases, see
// query_keys.hpp), then decoded as form pairs; keys are matched exactly, keys of no
// field are ignored, a field that comes twice fails ("duplicate field `state`"), and a
// field that does not come stays absent. Every failure is 400 `invalid_query`
// "Failed to deserialize query string: <failure>", and the handler does not run.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <tuple>

#include "api/http/json_body.hpp"
#include "api/http/request.hpp"
#include "base/app_error.hpp"
#include "base/record_codec.hpp"

namespace rux::http {

// The JSON object of the query's pairs under `fields` (values as JSON texts), after
// normalising its keys; a duplicate field is the failure.
[[nodiscard]] Result<std::string> query_fields_json(std::span<const std::string_view> fields,
                                                    std::string_view raw_query);

template <class T>
inline constexpr auto kQueryFields = std::apply(
    [](auto... field) { return std::array<std::string_view, sizeof...(field)>{field.key...}; },
    describe(codec::Tag<T>{}).fields);

template <class T>
[[nodiscard]] Result<T> read_query(const Request& request) {
  auto json = query_fields_json(kQueryFields<T>, request.query);
  if (!json) return std::unexpected(std::move(json.error()));
  auto query = read_request_body<T>(*json);
  if (!query) return std::unexpected(query_rejection_to_error(query.error().message));
  return std::move(*query);
}

}  // namespace rux::http
