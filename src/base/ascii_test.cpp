#include "base/ascii.hpp"

#include <gtest/gtest.h>

namespace rux {
namespace {

TEST(Ascii, CaseAndHexFollowAsciiOnly) {
  EXPECT_TRUE(ascii_iequals("WAL", "wal"));
  EXPECT_FALSE(ascii_iequals("@", "`"));  // differ only in bit 0x20, but are not letters
  EXPECT_FALSE(ascii_iequals("\xC3\x89", "\xC3\xA9"));
  EXPECT_EQ(ascii_lowercase("Content-TYPE \xC3\x89"), "content-type \xC3\x89");
  // Every byte against the C library's hex test.
  for (int c = 0; c < 256; ++c) {
    const int value = hex_digit_value(static_cast<char>(c));
    EXPECT_EQ(value >= 0, std::isxdigit(c) != 0) << c;
    if (value >= 0) {
      EXPECT_EQ(value, std::stoi(std::string(1, static_cast<char>(c)), nullptr, 16));
    }
  }
}

TEST(Ascii, PercentDecoding) {
  const std::tuple<const char*, bool, const char*> cases[] = {
      {"a%20b", false, "a b"}, {"a+b", false, "a+b"},   {"a+b%2B", true, "a b+"},
      {"100%", false, "100%"}, {"%zz%4", false, "%zz%4"}, {"%C3%A9", false, "\xC3\xA9"},
  };
  for (auto [in, plus, out] : cases) EXPECT_EQ(percent_decode(in, plus), out) << in;
}

}  // namespace
}  // namespace rux
