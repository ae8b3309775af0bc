#include "base/size_name.hpp"

#include <gtest/gtest.h>

namespace rux {
namespace {

TEST(SizeName, AcceptsExactlyTheRule) {
  const std::pair<std::string_view, bool> cases[] = {
      {"xl", true},   {"a-", true},     {"a1", true},    {"abcdefghijklmnop", true},
      {"", false},    {"XL", false},    {"Medium", false}, {"-a", false}, {"1a", false},
      {"a_b", false}, {"\xc3\xa9", false}, {"abcdefghijklmnopq", false}, {"a b", false},
  };
  for (const auto& [text, ok] : cases) {
    EXPECT_EQ(is_size_name(text), ok) << text;
    EXPECT_EQ(SizeName::try_parse(text).has_value(), ok) << text;
  }
}

TEST(SizeName, ComparesByteByByteWithAPrefixFirst) {
  const auto s = *SizeName::try_parse("s");
  const auto l = *SizeName::try_parse("l");
  const auto xl = *SizeName::try_parse("xl");
  const auto x = *SizeName::try_parse("x");
  EXPECT_LT(l, s);
  EXPECT_LT(s, xl);
  EXPECT_LT(x, xl);
  EXPECT_EQ(SizeName::parse("xl"), xl);
  EXPECT_EQ(xl.as_str(), "xl");
}

TEST(SizeNameDeathTest, ParseStopsOnANonName) { EXPECT_DEATH((void)SizeName::parse("XL"), "not a size name"); }

}  // namespace
}  // namespace rux
