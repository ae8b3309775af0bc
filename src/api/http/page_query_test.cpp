#include "api/http/page_query.hpp"

#include <gtest/gtest.h>

#include "api/http/request.hpp"
#include "base/page_cursor.hpp"

namespace rux::http {
namespace {

TEST(PageQuery, TheLimitIsAWholeNumberOrTheReadersRefusal) {
  struct Case {
    std::string query;
    std::optional<std::uint32_t> limit;
    std::string refusal;  // after "Failed to deserialize query string: "
  };
  const std::vector<Case> cases = {
      {"", std::nullopt, ""},
      {"limit=7&page=2", 7, ""},
      {"limit=%2B7", 7, ""},
      {"limit=4294967295", 4294967295u, ""},
      {"limit=0", 0, ""},
      {"limit=", std::nullopt, "cannot parse integer from empty string"},
      {"limit=%2B", std::nullopt, "invalid digit found in string"},
      {"limit=-1", std::nullopt, "invalid digit found in string"},
      {"limit=1.5", std::nullopt, "invalid digit found in string"},
      {"limit=4294967296", std::nullopt, "number too large to fit in target type"},
      {"limit=99999999999x", std::nullopt, "number too large to fit in target type"},
  };
  for (const Case& c : cases) {
    auto query = parse_page_query(*Request::make("GET", "/v1/organisations?" + c.query));
    if (c.refusal.empty()) {
      ASSERT_TRUE(query) << c.query;
      EXPECT_EQ(query->limit, c.limit) << c.query;
    } else {
      ASSERT_FALSE(query) << c.query;
      EXPECT_EQ(query.error().text(), "invalid_query: Failed to deserialize query string: " + c.refusal) << c.query;
    }
  }
}

TEST(PageRequest, DefaultsBoundsAndTheCursor) {
  EXPECT_EQ(parse_page_request(std::nullopt, std::nullopt)->limit, 25u);
  EXPECT_EQ(parse_page_request(std::string(), 100)->cursor, std::nullopt);
  EXPECT_EQ(parse_page_request(encode_cursor("acme"), 1)->cursor, "acme");
  for (std::uint32_t limit : {0u, 101u}) {
    const AppError e = parse_page_request(std::nullopt, limit).error();
    EXPECT_EQ(e.text(), "validation_failed: limit must be between 1 and 100");
    EXPECT_FALSE(e.field);
  }
  EXPECT_EQ(parse_page_request(std::string("x"), 10).error().text(), "validation_failed: invalid cursor");
}

}  // namespace
}  // namespace rux::http
