#include "api/http/query_keys.hpp"

#include <algorithm>

#include "api/http/aliasing.hpp"
#include "base/ascii.hpp"
#include "base/unicode_text.hpp"

namespace rux::http {
namespace {

std::string form_decode(std::string_view text) { return utf8_lossy(percent_decode(text, true)); }

void form_encode(std::string& out, std::string_view text) { percent_encode(out, text, true); }

}  // namespace

QueryPairs parse_query_pairs(std::string_view raw_query) {
  QueryPairs pairs;
  while (!raw_query.empty()) {
    const auto amp = raw_query.find('&');
    const std::string_view piece = raw_query.substr(0, amp);
    if (!piece.empty()) {
      const auto eq = piece.find('=');
      pairs.emplace_back(form_decode(piece.substr(0, eq)),
                         eq == std::string_view::npos ? std::string() : form_decode(piece.substr(eq + 1)));
    }
    if (amp == std::string_view::npos) break;
    raw_query.remove_prefix(amp + 1);
  }
  return pairs;
}

std::string encode_query_pairs(const QueryPairs& pairs) {
  std::string out;
  for (const auto& [key, value] : pairs) {
    if (!out.empty()) out += '&';
    form_encode(out, key);
    out += '=';
    form_encode(out, value);
  }
  return out;
}

std::optional<std::string> normalise_query_keys(std::span<const std::string_view> fields, std::string_view raw_query) {
  std::vector<std::pair<std::string, std::string_view>> aliases;  // alias, field
  for (const auto field : fields)
    if (auto entry = query_key_alias(fields, field)) aliases.push_back(std::move(*entry));
  if (aliases.empty()) return std::nullopt;

  const QueryPairs pairs = parse_query_pairs(raw_query);
  auto key_occurs = [&](std::string_view key) {
    return std::any_of(pairs.begin(), pairs.end(), [&](const auto& p) { return p.first == key; });
  };
  QueryPairs out;
  out.reserve(pairs.size());
  for (const auto& [key, value] : pairs) {
    auto by_alias = std::find_if(aliases.begin(), aliases.end(), [&](const auto& a) { return a.first == key; });
    if (by_alias != aliases.end()) {
      out.emplace_back(std::string(by_alias->second), value);
      continue;
    }
    const bool hidden = std::any_of(aliases.begin(), aliases.end(),
                                    [&](const auto& a) { return a.second == key && key_occurs(a.first); });
    if (!hidden) out.emplace_back(key, value);
  }
  return encode_query_pairs(out);
}

}  // namespace rux::http
