// Listing one folder of a space's own tree, page by page, and the pieces the
// listing and the name search share: the listing position, the row orders, the
// page cut.
//
//   files_list_folder  the folders and files directly inside one folder. Name
//   order
//                      ascending pages through the store's listing (folders
//                      first, then name key, then id) from the position of the
//                      previous page's last row; any other order reads at most
//                      5,001 rows, refuses a folder of more than 5,000 (422
//                      `sort_unavailable`), sorts them in memory and pages by
//                      an "o:<offset>" cursor. Both cursors travel wrapped by
//                      encode_cursor.
//
// A caller who reads the space only as a drop box sees, in name order and on
// one page, only the entries their own spaces wrote there.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/app_error.hpp"
#include "base/record_codec.hpp"
#include "core/domain/files/entry_views.hpp"

namespace rux {

struct AppState;
struct Principal;

// The place of a row in a folder listing: kind (0 a folder, 1 a file), name
// key, id.
struct EntryPosition {
  std::int8_t kind = 0;
  std::string name_key;
  std::string id;
  friend bool operator==(const EntryPosition&, const EntryPosition&) = default;
};
constexpr auto describe(codec::Tag<EntryPosition>) {
  return codec::record("EntryPosition", codec::field("kind", &EntryPosition::kind),
                       codec::field("name_key", &EntryPosition::name_key), codec::field("id", &EntryPosition::id));
}

[[nodiscard]] EntryPosition entry_position_of(EntryKind kind, std::string_view name_key, std::string_view id);
// Compact JSON, keys in the order kind, name_key, id.
[[nodiscard]] std::string write_entry_position(const EntryPosition& position);
// The object form (keys in any order, others skipped) or the array of three;
// anything else is none.
[[nodiscard]] std::optional<EntryPosition> read_entry_position(std::string_view text);

enum class EntrySort { Name, UpdatedAt, Size };
RUX_ENUM_SPELLINGS(EntrySort, "name", "updated_at", "size")
enum class SortOrder { Asc, Desc };
RUX_ENUM_SPELLINGS(SortOrder, "asc", "desc")

inline constexpr std::uint32_t kDefaultListingLimit = 100;
inline constexpr std::uint32_t kMaxListingLimit = 200;
inline constexpr std::size_t kMaxSortedListing = 5000;
inline constexpr std::size_t kMaxDropBoxListing = 1000;

// Folders first in both directions; then the key (reversed for `desc`; a row
// without a size counts as 0); ties by id ascending.
[[nodiscard]] std::strong_ordering listing_row_order(EntrySort sort, SortOrder order, const EntryRow& a,
                                                     const EntryRow& b);

// The first `limit` rows, and the position text of the last of them when rows
// were cut.
[[nodiscard]] std::pair<std::vector<EntryRow>, std::optional<std::string>> cut_listing_page(std::vector<EntryRow> rows,
                                                                                            std::size_t limit);

struct ListFolderRequest {
  std::string_view folder_id = kRootFolderId;
  EntrySort sort = EntrySort::Name;
  SortOrder order = SortOrder::Asc;
  std::optional<std::string_view> cursor;
  std::optional<std::uint32_t> limit;
};

// Blocking: the access reads, the folder chain and one or a few listing reads.
[[nodiscard]] Result<EntryList> files_list_folder(const AppState& state, const Principal& caller,
                                                  std::string_view organisation_id, std::string_view workspace_id,
                                                  const ListFolderRequest& request);

}  // namespace rux
