// The listing position's two forms, the row orders of a folder listing, the page cut, and
// the search term made from a query.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/domain/files/entry_list.hpp"
#include "core/domain/files/entry_search.hpp"

namespace rux {
namespace {

TEST(EntryPosition, WritesCompactlyAndReadsBothForms) {
  EXPECT_EQ(write_entry_position(entry_position_of(EntryKind::Folder, "reports", "f1")),
            R"({"kind":0,"name_key":"reports","id":"f1"})");
  const EntryPosition file{1, "a", "x"};
  const std::pair<const char*, std::optional<EntryPosition>> cases[] = {
      {R"({"id":"x","kind":1,"name_key":"a","other":[1]})", file},  // any order, others skipped
      {R"( [1,"a","x"] )", file},
      {R"([1,"a"])", std::nullopt},
      {R"([1,"a","x",2])", std::nullopt},
      {R"({"kind":1,"name_key":"a"})", std::nullopt},
      {R"({"kind":1,"kind":1,"name_key":"a","id":"x"})", std::nullopt},
      {R"({"kind":300,"name_key":"a","id":"x"})", std::nullopt},
      {R"("o:3")", std::nullopt},
      {R"({"kind":1,"name_key":"a","id":"x"} x)", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(read_entry_position(text), want) << text;
}

EntryRow row(EntryKind kind, std::string id, std::string key, std::optional<std::int64_t> size, std::int64_t at) {
  EntryRow r;
  r.kind = kind;
  r.id = std::move(id);
  r.name_key = std::move(key);
  r.size_bytes = size;
  r.updated_at = Timestamp{at, 0};
  return r;
}

TEST(ListingRowOrder, FoldersFirstThenTheKeyThenTheId) {
  const std::vector<EntryRow> rows = {
      row(EntryKind::File, "f2", "alpha", 5, 3),  row(EntryKind::File, "f1", "beta", 5, 1),
      row(EntryKind::Folder, "d1", "zeta", std::nullopt, 9), row(EntryKind::File, "f3", "alp", std::nullopt, 2),
      row(EntryKind::Folder, "d2", "beta", std::nullopt, 1),
  };
  const auto sorted = [&](EntrySort sort, SortOrder order) {
    std::vector<EntryRow> copy = rows;
    std::stable_sort(copy.begin(), copy.end(),
                     [&](const EntryRow& a, const EntryRow& b) { return listing_row_order(sort, order, a, b) < 0; });
    std::vector<std::string> ids;
    for (const EntryRow& r : copy) ids.push_back(r.id);
    return ids;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(sorted(EntrySort::Name, SortOrder::Asc), (V{"d2", "d1", "f3", "f2", "f1"}));  // a prefix first
  EXPECT_EQ(sorted(EntrySort::Name, SortOrder::Desc), (V{"d1", "d2", "f1", "f2", "f3"}));
  // Equal sizes by id ascending in both directions; no size counts as 0.
  EXPECT_EQ(sorted(EntrySort::Size, SortOrder::Desc), (V{"d1", "d2", "f1", "f2", "f3"}));
  EXPECT_EQ(sorted(EntrySort::Size, SortOrder::Asc), (V{"d1", "d2", "f3", "f1", "f2"}));
  EXPECT_EQ(sorted(EntrySort::UpdatedAt, SortOrder::Asc), (V{"d2", "d1", "f1", "f3", "f2"}));
}

TEST(CutListingPage, NamesTheLastKeptRowOnlyWhenRowsWereCut) {
  const std::vector<EntryRow> rows = {row(EntryKind::Folder, "d1", "a", std::nullopt, 0),
                                      row(EntryKind::File, "f1", "b", 1, 0)};
  auto [all, none] = cut_listing_page(rows, 2);
  EXPECT_EQ(all.size(), 2u);
  EXPECT_EQ(none, std::nullopt);
  auto [one, position] = cut_listing_page(rows, 1);
  EXPECT_EQ(one.size(), 1u);
  EXPECT_EQ(position, R"({"kind":0,"name_key":"a","id":"d1"})");
}

TEST(SearchTerm, IsTheNameKeyCutTo32Characters) {
  EXPECT_EQ(search_term("Q1"), "q1");
  EXPECT_EQ(search_term(std::string(40, 'A')), std::string(32, 'a'));
  // Characters, not bytes: 40 two-byte letters keep 32 of them.
  std::string accents;
  for (int i = 0; i < 40; ++i) accents += "\xC3\x89";  // É
  std::string want;
  for (int i = 0; i < 32; ++i) want += "\xC3\xA9";  // é
  EXPECT_EQ(search_term(accents), want);
}

}  // namespace
}  // namespace rux
