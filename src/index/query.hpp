// Searching one organisation's index: the query text a person typed (words, a word
// still being typed, "phrases" and -excluded words), the reader keys that decide what
// they may see, filters, paging and the order. An exact query runs first; when it
// matches fewer than 5 documents a fuzzy one (edits by word length) takes its place.
// Relevance order multiplies the engine's score by a freshness factor of
// 1 + 0.3 * 2^(-days/90); recent order sorts by `updated_at`. Each hit carries a
// snippet of at most 160 characters with its matched terms highlighted (byte ranges).
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "index/index.hpp"

namespace rux::index {

enum class SortOrder : std::uint8_t { Relevance, Recent };

struct SearchRequest {
  std::string q;
  std::vector<ReaderKey> readers;  // empty: nothing is visible
  std::vector<DocumentKind> kinds;  // empty: all kinds
  std::optional<std::string> workspace_id;
  std::optional<std::string> author;
  std::optional<std::string> near_workspace_id;  // ranks this space's documents higher
  std::optional<std::int64_t> from;  // from <= updated_at < to, seconds since the epoch
  std::optional<std::int64_t> to;
  std::uint64_t offset = 0;
  std::uint64_t limit = 0;
  SortOrder sort = SortOrder::Relevance;
  IndexLanguage language = 0;
  // Set when the caller no longer wants the answer: ends term expansion early (the
  // search then answers with what the expansion found so far).
  std::stop_token stop;
};

struct ParsedQuery {
  std::vector<std::string> words;
  std::vector<std::string> phrases;
  std::vector<std::string> excluded;
  bool last_word_prefix = false;  // the last positive word is still being typed
};

[[nodiscard]] ParsedQuery parse_search_text(std::string_view text);

// Edits a fuzzy match may make to a token: 0 under 4 characters, 1 up to 7, else 2.
[[nodiscard]] std::uint32_t fuzzy_distance(std::string_view token);
// The optimal string alignment distance over characters (insertions, deletions,
// substitutions and swaps of neighbours, each 1), or `limit` + 1 once it is known to
// be above `limit`.
[[nodiscard]] std::uint32_t osa_distance(std::u32string_view a, std::u32string_view b, std::uint32_t limit);

// Bounds on term expansion: a prefix or fuzzy clause expands to at most this many
// index terms, and at most this many words of one query are expanded (later words
// match their exact terms only).
inline constexpr std::size_t kMaxExpansionTerms = 64;
inline constexpr std::size_t kMaxExpandedWords = 8;

// One page of hits, best first. `now` is the current time in seconds since the epoch.
[[nodiscard]] IndexResult<Results> index_search(OrgIndex& index, const SearchRequest& request, std::int64_t now);

// Whether `texts`, joined by single spaces, match the request's `q` by the same word,
// prefix and phrase rules, always allowing fuzzy token matches.
[[nodiscard]] bool text_matches_query(const SearchRequest& request, const std::vector<std::string>& texts);

// The freshness factor of a document updated at `updated_at` (none: 1.3).
[[nodiscard]] double freshness_factor(std::optional<std::int64_t> updated_at, std::int64_t now);

}  // namespace rux::index
