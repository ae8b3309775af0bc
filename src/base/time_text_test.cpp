#include "base/time_text.hpp"

#include <gtest/gtest.h>

namespace rux {
namespace {

TEST(TimeText, ReadsTheRelaxedFormAndWritesUtc) {
  const std::pair<const char*, const char*> cases[] = {
      {"2024-05-01T09:30:00Z", "2024-05-01T09:30:00Z"},
      {"2024-05-01T11:30:00.25+02:00", "2024-05-01T09:30:00.250Z"},
      {"2024-05-01T09:30:00.120Z", "2024-05-01T09:30:00.120Z"},
      {"2024-05-01T09:30:00.000120005Z", "2024-05-01T09:30:00.000120005Z"},
      {"2024-05-01T09:30:00.000001Z", "2024-05-01T09:30:00.000001Z"},
      {"2024-05-01T09:30:00.000000007Z", "2024-05-01T09:30:00.000000007Z"},
      {"2024-05-01T09:30:00.1234567891Z", "2024-05-01T09:30:00.123456789Z"},
      {"2024-05-01t09:30:00z", "2024-05-01T09:30:00Z"},
      {"2024-05-01 09:30:00 utc", "2024-05-01T09:30:00Z"},
      {"2024-05-01T09:30:00-05:30", "2024-05-01T15:00:00Z"},
      {"2024-05-01T09:30:00+0200", "2024-05-01T07:30:00Z"},
      {"2024-5-1T9:3:0Z", "2024-05-01T09:03:00Z"},
      {"2024-01-01T00:30:00+01:00", "2023-12-31T23:30:00Z"},
      {"2023-12-31T23:59:60Z", "2024-01-01T00:00:00Z"},
      {"2024-02-29T00:00:00Z", "2024-02-29T00:00:00Z"},
      {"0000-01-01T00:00:00Z", "0000-01-01T00:00:00Z"},
      {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z"},
      {"9999-12-31T23:59:59.999999999Z", "9999-12-31T23:59:59.999999999Z"},
      {"1969-12-31T23:59:59.5Z", "1969-12-31T23:59:59.500Z"},
  };
  for (auto [in, out] : cases) {
    auto t = parse_rfc3339(in);
    ASSERT_TRUE(t) << in << ": " << t.error();
    EXPECT_EQ(format_rfc3339(*t), out) << in;
  }
  EXPECT_EQ(parse_rfc3339("1970-01-01T00:00:01.5Z"), (Timestamp{1, 500'000'000}));
  EXPECT_EQ(parse_rfc3339("1969-12-31T23:59:59.5Z"), (Timestamp{-1, 500'000'000}));
}

TEST(TimeText, Failures) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "premature end of input"},
      {"2024-05-01", "premature end of input"},
      {"2024-05-01T09:30:00", "premature end of input"},
      {"2024-05-01T09:30:00Zx", "trailing input"},
      {"2024-13-01T00:00:00Z", "input is out of range"},
      {"2024-02-30T00:00:00Z", "input is out of range"},
      {"2023-02-29T00:00:00Z", "input is out of range"},
      {"2024-05-01T24:00:00Z", "input is out of range"},
      {"2024-05-01T09:30:00+24:00", "input is out of range"},
      {"2024-05-01T09:30:00+01:60", "input is out of range"},
      {"2024-05-01X09:30:00Z", "input contains invalid characters"},
      {"2024-05-01T09:30:00+2:00", "input contains invalid characters"},
      {"2024-05-01T09:30:00.Z", "input contains invalid characters"},
      {"x2024-05-01T09:30:00Z", "input contains invalid characters"},
  };
  for (auto [in, err] : cases) {
    auto t = parse_rfc3339(in);
    ASSERT_FALSE(t) << in;
    EXPECT_EQ(t.error(), err) << in;
  }
}

// The span of years is a span of instants: an offset that carries a time across either
// end decides, so whatever reads is written in a form that reads back to it.
TEST(TimeText, SpanOfYearsHoldsForTheInstantAfterItsOffset) {
  const std::pair<const char*, const char*> inside[] = {
      {"+262142-12-31T23:59:59.999999999Z", "+262142-12-31T23:59:59.999999999Z"},
      {"+262142-12-31T23:59:59+01:00", "+262142-12-31T22:59:59Z"},
      {"+262143-01-01T00:30:00+01:00", "+262142-12-31T23:30:00Z"},
      {"+262142-12-31T22:59:59-01:00", "+262142-12-31T23:59:59Z"},
      {"-262143-01-01T00:00:00Z", "-262143-01-01T00:00:00Z"},
      {"-262143-01-01T00:00:00-01:00", "-262143-01-01T01:00:00Z"},
      {"-262144-12-31T23:30:00-01:00", "-262143-01-01T00:30:00Z"},
      {"-262143-01-01T01:00:00+01:00", "-262143-01-01T00:00:00Z"},
  };
  for (auto [in, out] : inside) {
    auto t = parse_rfc3339(in);
    ASSERT_TRUE(t) << in << ": " << t.error();
    EXPECT_EQ(format_rfc3339(*t), out) << in;
    EXPECT_EQ(parse_rfc3339(format_rfc3339(*t)), t) << in;
  }
  for (const char* in : {"+262142-12-31T23:59:59-01:00", "-262143-01-01T00:00:00+01:00",
                         "+262142-12-31T23:59:60Z", "+262143-01-01T00:00:00Z", "-262144-12-31T23:59:59Z",
                         "+262143-01-01T00:30:00-01:00", "+262144-01-01T00:00:00+23:59",
                         "+99999999999999999999-01-01T00:00:00Z"}) {
    auto t = parse_rfc3339(in);
    ASSERT_FALSE(t) << in << " reads as " << format_rfc3339(*t);
    EXPECT_EQ(t.error(), "input is out of range") << in;
  }
}

TEST(TimeText, CivilDaysRoundTripAcrossTheRange) {
  for (std::int64_t days = -719'528; days <= 2'932'896; days += 997) {
    const CivilDate d = civil_from_days(days);
    EXPECT_EQ(days_from_civil(d.year, d.month, d.day), days);
  }
  EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
  EXPECT_EQ(days_from_civil(0, 1, 1), -719'528);
}

}  // namespace
}  // namespace rux
