// Searching an organisation's content: file and folder names, file texts, conversation
// titles and messages.
//
// The index is only a candidate list. The caller becomes reader keys (their spaces and
// channels, then themselves); the back end is asked for twice a page of ranked hits at
// the cursor's offset, and every hit is checked against the stores before it becomes a
// result: its space must still resolve for the caller, the entry must still exist,
// still be named as found, and a text hit must belong to the served version. Dropped
// hits are consumed all the same; the cursor counts consumed hits. One request asks the
// back end at most `kMaxBatches` times: a page that is still short then answers with a
// cursor that resumes after the last consumed hit, so a query whose hits are all hidden
// cannot keep a request busy.
//
// Highlights count bytes in the index and UTF-16 code units in answers.
//
// One core serves the API and the assistant's tools: the tools pass the readers of
// their chat and may keep to conversations shared beyond their participants.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"
#include "base/record_codec.hpp"
#include "base/time.hpp"
#include "index/index.hpp"

namespace rux {
struct AppState;
struct Principal;
}  // namespace rux

namespace rux::fulltext {

inline constexpr std::uint32_t kDefaultSearchLimit = 20;
inline constexpr std::uint32_t kMaxSearchLimit = 50;
inline constexpr std::size_t kMaxSearchChars = 200;
inline constexpr int kMaxBatches = 5;

enum class SearchSort : std::uint8_t { Relevance, Recent };
RUX_ENUM_SPELLINGS(SearchSort, "relevance", "recent")

struct SearchQuery {
  std::string q;
  std::optional<std::string> kinds;
  std::optional<std::string> workspace_id;
  std::optional<std::string> author;
  std::optional<Timestamp> from;
  std::optional<Timestamp> to;
  std::optional<SearchSort> sort;
  std::optional<std::string> near_workspace_id;
  std::optional<std::string> cursor;
  std::optional<std::uint32_t> limit;
};

struct SearchHighlight {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  friend bool operator==(const SearchHighlight&, const SearchHighlight&) = default;
};
constexpr auto describe(codec::Tag<SearchHighlight>) {
  return codec::record("SearchHighlight", codec::field("start", &SearchHighlight::start),
                       codec::field("end", &SearchHighlight::end));
}

struct SearchSnippet {
  std::string text;
  std::vector<SearchHighlight> highlights;
  friend bool operator==(const SearchSnippet&, const SearchSnippet&) = default;
};
constexpr auto describe(codec::Tag<SearchSnippet>) {
  return codec::record("SearchSnippet", codec::field("text", &SearchSnippet::text),
                       codec::field("highlights", &SearchSnippet::highlights));
}

struct SearchResult {
  index::DocumentKind kind = index::DocumentKind::File;
  std::string id;
  std::string space_id;
  std::string workspace_id;
  std::optional<std::string> conversation_id;
  std::string title;
  std::optional<std::string> path;
  std::optional<SearchSnippet> snippet;
  std::optional<std::string> author;
  Timestamp updated_at;
  std::optional<std::uint64_t> version;
  friend bool operator==(const SearchResult&, const SearchResult&) = default;
};
constexpr auto describe(codec::Tag<SearchResult>) {
  using R = SearchResult;
  using codec::field;
  return codec::record("SearchResult", field("kind", &R::kind), field("id", &R::id), field("space_id", &R::space_id),
                       field("workspace_id", &R::workspace_id),
                       field("conversation_id", &R::conversation_id).omit_if_none(), field("title", &R::title),
                       field("path", &R::path).omit_if_none(), field("snippet", &R::snippet).omit_if_none(),
                       field("author", &R::author).omit_if_none(), field("updated_at", &R::updated_at),
                       field("version", &R::version).omit_if_none());
}

struct SearchResults {
  std::vector<SearchResult> items;
  std::optional<std::string> next_cursor;
  friend bool operator==(const SearchResults&, const SearchResults&) = default;
};
constexpr auto describe(codec::Tag<SearchResults>) {
  return codec::record("SearchResults", codec::field("items", &SearchResults::items),
                       codec::field("next_cursor", &SearchResults::next_cursor).omit_if_none());
}

// Who searches, as the checks need it.
struct SearchCaller {
  const Principal* principal = nullptr;
  // For an API key: the scope names it holds ("files:read", ...). None for a person.
  std::optional<std::vector<std::string>> key_scopes;
  // The assistant's tools keep to conversations visible beyond their participants.
  bool shared_conversations_only = false;
  std::stop_token stop;
};

// A highlight's byte offset into `text` in UTF-16 code units: 0 and offsets at or past
// the end count the units up to them (clamped to the text); an offset inside a
// character becomes 0.
[[nodiscard]] std::uint32_t utf16_offset(std::string_view text, std::uint64_t byte_offset);

// The language of the caller's locale tag when it names one of the index's languages,
// else the organisation's default, else English.
[[nodiscard]] index::IndexLanguage caller_language(const Principal& principal);

// The caller's spaces (and, for a person, their channels there), then the caller.
[[nodiscard]] Result<std::vector<index::ReaderKey>> caller_reader_keys(const AppState& state,
                                                                       const Principal& principal,
                                                                       std::string_view organisation_id);

// The readers a tool passes for the spaces it may read, in their order.
[[nodiscard]] std::vector<index::ReaderKey> space_readers(const std::vector<std::string>& space_ids);

// The checks, the back-end calls, the paging and the per-hit checks.
[[nodiscard]] Result<SearchResults> search_hits(const AppState& state, const SearchCaller& caller,
                                                std::string_view organisation_id,
                                                const std::vector<index::ReaderKey>& readers,
                                                const SearchQuery& query, index::IndexLanguage language);

// The API's search: the caller's reader keys, then `search_hits`.
[[nodiscard]] Result<SearchResults> run_search(const AppState& state, const SearchCaller& caller,
                                               std::string_view organisation_id, const SearchQuery& query,
                                               index::IndexLanguage language);

}  // namespace rux::fulltext
