#include "core/billing/decimal_price.hpp"

#include <gtest/gtest.h>

namespace rux::billing {
namespace {

constexpr Millionths kMax = static_cast<Millionths>((static_cast<unsigned __int128>(1) << 127) - 1);

TEST(DecimalPrice, ReadsMillionthsExactly) {
  const std::pair<std::string_view, Millionths> cases[] = {
      {"0", 0},           {"0.000001", 1},     {"1.", 1'000'000}, {"007.5", 7'500'000}, {"0.1375", 137'500},
      {"0.042", 42'000},  {"0.02", 20'000},    {"2.33", 2'330'000}, {"16", 16'000'000}, {"5.", 5'000'000},
      {"0.000000", 0},    {"0000000000000000000000000000000000000000001", 1'000'000},
  };
  for (const auto& [text, value] : cases) {
    auto parsed = parse_decimal_price(text);
    ASSERT_TRUE(parsed) << text << ": " << parsed.error();
    EXPECT_TRUE(*parsed == value) << text;
  }
}

TEST(DecimalPrice, RefusesEverythingElseWithTheTextFirst) {
  const std::string_view bad[] = {"1.1234567", ".5", "", ".", "-1", "+1", " 1", "1 ", "1e3",
                                  "1,5", "1.2.3", "\xd9\xa1", "0x1", "1.-2"};
  for (const std::string_view text : bad) {
    auto parsed = parse_decimal_price(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error(), std::string(text) + " is not a decimal with at most 6 places") << text;
  }
  EXPECT_EQ(parse_decimal_price("").error(), " is not a decimal with at most 6 places");
}

TEST(DecimalPrice, TheLargestValueAndOneMore) {
  // (2^127 - 1) / 10^6 = 170141183460469231731687303715884 remainder 105727.
  const std::string largest = "170141183460469231731687303715884.105727";
  auto parsed = parse_decimal_price(largest);
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_TRUE(*parsed == kMax);
  EXPECT_EQ(parse_decimal_price("170141183460469231731687303715884.105728").error(),
            "number too large to fit in target type");
  std::string forty_digits(40, '0');
  forty_digits[0] = '1';
  EXPECT_EQ(parse_decimal_price(forty_digits).error(), "number too large to fit in target type");
  std::string leading_zeros(64, '0');
  leading_zeros.replace(60, 4, "01.5");
  EXPECT_TRUE(parse_decimal_price(leading_zeros).value() == 1'500'000);
}

TEST(DecimalPrice, WritesWhatItReadsBack) {
  const std::pair<Millionths, std::string_view> cases[] = {
      {0, "0"}, {1, "0.000001"}, {137'500, "0.1375"}, {16'000'000, "16"}, {2'330'000, "2.33"}, {-500'000, "-0.5"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(format_decimal_price(value), text);
    if (value >= 0) {
      EXPECT_TRUE(parse_decimal_price(text).value() == value) << text;
    }
  }
  EXPECT_EQ(format_decimal_price(kMax), "170141183460469231731687303715884.105727");
}

}  // namespace
}  // namespace rux::billing
