#include "api/http/query_reader.hpp"

#include <algorithm>
#include <vector>

#include "api/http/query_keys.hpp"
#include "base/json_writer.hpp"

namespace rux::http {

Result<std::string> query_fields_json(std::span<const std::string_view> fields, std::string_view raw_query) {
  const auto normalised = normalise_query_keys(fields, raw_query);
  const QueryPairs pairs = parse_query_pairs(normalised ? std::string_view(*normalised) : raw_query);
  std::vector<bool> seen(fields.size(), false);
  std::string json = "{";
  for (const auto& [key, value] : pairs) {
    const auto field = std::find(fields.begin(), fields.end(), key);
    if (field == fields.end()) continue;
    const auto index = static_cast<std::size_t>(field - fields.begin());
    if (seen[index]) return std::unexpected(query_rejection_to_error("duplicate field `" + key + "`"));
    seen[index] = true;
    if (json.size() > 1) json += ',';
    append_json_string(json, key);
    json += ':';
    append_json_string(json, value);
  }
  json += '}';
  return json;
}

}  // namespace rux::http
