#include "base/unicode_text.hpp"

#include <gtest/gtest.h>

#include "base/utf8.hpp"

namespace rux {
namespace {

constexpr std::string_view kFffd = "\xEF\xBF\xBD";

TEST(Utf8Lossy, ReplacesEachMaximalIllFormedSubpart) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF" "b", "a" + std::string(kFffd) + "b"},
      {"\xC3", std::string(kFffd)},                                      // cut at the end
      {"\xE2\x82" "x", std::string(kFffd) + "x"},                        // one subpart, one mark
      {"\xE0\x80\x80", std::string(kFffd) + std::string(kFffd) + std::string(kFffd)},  // overlong
      {"\xED\xA0\x80", std::string(kFffd) + std::string(kFffd) + std::string(kFffd)},  // surrogate
      {"\xF4\x90\x80\x80", std::string(kFffd) + std::string(kFffd) + std::string(kFffd) + std::string(kFffd)},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(utf8_lossy(in), out);
  // Every two-byte string comes out valid.
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; ++b) {
      const std::string in{static_cast<char>(a), static_cast<char>(b)};
      ASSERT_TRUE(is_valid_utf8(utf8_lossy(in))) << a << " " << b;
    }
}

TEST(UnicodeWhiteSpace, TrimsByTheProperty) {
  EXPECT_EQ(trim_white_space("\t\n x y \xE3\x80\x80"), "x y");
  EXPECT_EQ(trim_white_space("\xE2\x80\x8B" "x"), "\xE2\x80\x8B" "x");  // zero-width space is not white space
  EXPECT_EQ(trim_white_space(" \xC2\x85 "), "");
  EXPECT_EQ(count_scalars("a\xC3\xA9\xF0\x9F\x98\x80"), 3u);
}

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
