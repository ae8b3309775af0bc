#include "base/size_name.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "base/record_codec_impl.hpp"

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

struct Sized {
  SizeName size;
  std::vector<SizeName> more;
};
constexpr auto describe(codec::Tag<Sized>) {
  return codec::record("Sized", codec::field("size", &Sized::size), codec::field("more", &Sized::more));
}

TEST(SizeName, ReadAndWrittenAsItsText) {
  auto read = read_record<Sized>(R"({"size":"xl","more":["s","m-2"]})");
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->size.as_str(), "xl");
  EXPECT_EQ(write_record(*read), R"({"size":"xl","more":["s","m-2"]})");
  EXPECT_EQ(read_record<Sized>(R"({"size":"XL","more":[]})").error().message,
            "XL is not a size name (^[a-z][a-z0-9-]{0,15}$) at line 1 column 12");
  EXPECT_EQ(read_record<Sized>(R"({"size":1,"more":[]})").error().message,
            "invalid type: integer `1`, expected a string at line 1 column 9");
}

TEST(SizeNameDeathTest, ParseStopsOnANonName) { EXPECT_DEATH((void)SizeName::parse("XL"), "not a size name"); }

}  // namespace
}  // namespace rux
