// Query strings: reading and writing application/x-www-form-urlencoded pairs, and the
// normalisation that lets a query name a field by its alias (`space_id` for the field
// `workspace_id`) before the query type's decoder reads it.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rux::http {

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// The pairs of a raw query in order: split at '&' (empty pieces skipped), each piece at
// its first '=' (none: an empty value), '+' read as a space, percent escapes decoded,
// and bytes that are not UTF-8 replaced by U+FFFD.
[[nodiscard]] QueryPairs parse_query_pairs(std::string_view raw_query);

// The pairs written back: "key=value" joined by '&'; ASCII letters, digits and "*-._"
// as they are, a space as '+', every other byte as %XX (upper-case hex).
[[nodiscard]] std::string encode_query_pairs(const QueryPairs& pairs);

// The query rewritten for a query type whose decoder accepts the names `fields`, or
// nothing when no field has an alias (the query is then neither parsed nor copied).
// A pair under a field's alias moves to the field's name; a pair under a field's name
// is dropped when the field's alias also occurs in the query (the alias wins, whatever
// the order); every other pair stays. Pairs keep their order.
[[nodiscard]] std::optional<std::string> normalise_query_keys(std::span<const std::string_view> fields,
                                                              std::string_view raw_query);

}  // namespace rux::http
