#include "api/http/query_keys.hpp"

#include <array>

#include <gtest/gtest.h>

namespace rux::http {
namespace {

// Field lists of a few query types of the API.
constexpr std::array<std::string_view, 3> kListSpaces = {"include_archived", "cursor", "limit"};
constexpr std::array<std::string_view, 2> kListConnectorDrives = {"workspace_id", "search"};
constexpr std::array<std::string_view, 10> kSearch = {"q",    "kinds", "workspace_id", "author", "from",
                                                      "to",   "sort",  "near_workspace_id", "cursor", "limit"};
constexpr std::array<std::string_view, 3> kGetAppPage = {"source_workspace_id", "version_id", "ui"};
constexpr std::array<std::string_view, 1> kGetChatPlaceholder = {"platform_workspace_id"};

TEST(NormaliseQueryKeys, ByTable) {
  struct Case {
    std::span<const std::string_view> fields;
    const char* query;
    std::optional<std::string> rewritten;
  };
  const Case cases[] = {
      {kListSpaces, "cursor=a&limit=%31%30", std::nullopt},
      {kListConnectorDrives, "space_id=s1&search=x", "workspace_id=s1&search=x"},
      {kListConnectorDrives, "workspace_id=s2&space_id=s1", "workspace_id=s1"},
      {kListConnectorDrives, "space_id=s1&workspace_id=s2", "workspace_id=s1"},
      {kListConnectorDrives, "space_id=s1&space_id=s2", "workspace_id=s1&workspace_id=s2"},
      {kListConnectorDrives, "workspace_id=s2", "workspace_id=s2"},
      {kSearch, "near_space_id=s3&q=plan", "near_workspace_id=s3&q=plan"},
      {kListConnectorDrives, "Space_id=s1", "Space_id=s1"},
      {kListConnectorDrives, "space-id=s1", "space-id=s1"},
      {kListConnectorDrives, "space%5Fid=s1", "workspace_id=s1"},
      {kSearch, "q=a+b&&space_id=s1&flag", "q=a+b&workspace_id=s1&flag="},
      {kListConnectorDrives, "search=~x", "search=%7Ex"},
      {kSearch, "q=1%2B1&space_id=s1", "q=1%2B1&workspace_id=s1"},
      {kListConnectorDrives, "", ""},
      {kListConnectorDrives, "=v&search=%FF", "=v&search=%EF%BF%BD"},
      {kGetChatPlaceholder, "platform_space_id=p1", std::nullopt},
      {kGetAppPage, "source_space_id=s1&version_id=r7&ui=1", "source_workspace_id=s1&version_id=r7&ui=1"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalise_query_keys(c.fields, c.query), c.rewritten) << c.query;
}

TEST(QueryPairs, DecodeThenEncodeRoundTrips) {
  const QueryPairs pairs = parse_query_pairs("a=1&b&c=x%20y+z&=e&d=%zz&caf%C3%A9=%E2%82%AC");
  const QueryPairs expected = {{"a", "1"}, {"b", ""}, {"c", "x y z"}, {"", "e"}, {"d", "%zz"}, {"caf\xC3\xA9", "\xE2\x82\xAC"}};
  EXPECT_EQ(pairs, expected);
  EXPECT_EQ(parse_query_pairs(encode_query_pairs(pairs)), pairs);
  EXPECT_EQ(encode_query_pairs({{"k", "a*b-c.d_e f/g"}}), "k=a*b-c.d_e+f%2Fg");
}

}  // namespace
}  // namespace rux::http
