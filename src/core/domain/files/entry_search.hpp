// Finding folders and files of a space by the start of any word of their names,
// without the full-text index: the store answers the matching listing rows in
// name-key order, each is then read afresh, and an entry that is gone, trashed,
// under a trashed folder or out of a drop-box caller's reach is left out.
//
//   files_search_entries  `q` trimmed must hold 1 to 100 characters (422
//                         `validation_failed`, field "q", reason "required" or
//                         "too_long"); its name key, cut to 32 characters, is
//                         the term. Pages of `limit` (1 to 100, 25) resume
//                         after the position of the last row the store gave,
//                         whether or not that row was shown.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"
#include "base/record_codec.hpp"
#include "core/domain/files/entry_views.hpp"
#include "core/store/page.hpp"

namespace rux {

struct AppState;
struct Principal;

inline constexpr std::size_t kMaxSearchQueryChars = 100;

// Each item is a listing row with its `path`.
struct EntrySearchPage {
  std::vector<EntryListItem> items;
  std::optional<std::string> next_cursor;
  friend bool operator==(const EntrySearchPage&, const EntrySearchPage&) = default;
};
constexpr auto describe(codec::Tag<EntrySearchPage>) {
  return codec::record("EntrySearchPage", codec::field("items", &EntrySearchPage::items),
                       codec::field("next_cursor", &EntrySearchPage::next_cursor).omit_if_none());
}

// The search term of a query: the name key of the trimmed text, at most 32
// characters.
[[nodiscard]] std::string search_term(std::string_view trimmed_query);

// Blocking: the access reads, one store search, then per row one record read
// and the chain of its parent.
[[nodiscard]] Result<EntrySearchPage> files_search_entries(const AppState& state, const Principal& caller,
                                                           std::string_view organisation_id,
                                                           std::string_view workspace_id, std::string_view q,
                                                           const store::PageRequest& page);

}  // namespace rux
