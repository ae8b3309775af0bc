#include "base/unicode_text.hpp"

#include <gtest/gtest.h>

namespace rux {
namespace {

TEST(UnicodeText, FullLowerCasing) {
  EXPECT_EQ(to_lower_full("Ada LOVELACE"), "ada lovelace");
  EXPECT_EQ(to_lower_full("ÀÉÎ Øresund"), "àéî øresund");
  EXPECT_EQ(to_lower_full("İ"), "i̇");            // one character becomes two
  EXPECT_EQ(to_lower_full("ΟΔΟΣ ΣΑ"), "οδος σα");  // final sigma
  EXPECT_EQ(to_lower_full(""), "");
}

TEST(UnicodeText, WhiteSpaceAndTrimming) {
  EXPECT_EQ(trim_white_space("\u00a0 \tx y\u3000\n"), "x y");
  EXPECT_EQ(trim_white_space("\u2003"), "");
  EXPECT_EQ(trim_white_space_start("  é "), "é ");
  for (char32_t cp : {U'\t', U'\r', U' ', U'\u0085', U'\u00a0', U'\u1680', U'\u2000', U'\u200a', U'\u2028',
                      U'\u202f', U'\u205f', U'\u3000'})
    EXPECT_TRUE(is_unicode_white_space(cp)) << static_cast<unsigned>(cp);
  for (char32_t cp : {U'x', U'\u200b', U'\u180e', U'\ufeff', U'\u0000'})
    EXPECT_FALSE(is_unicode_white_space(cp)) << static_cast<unsigned>(cp);
}

}  // namespace
}  // namespace rux
