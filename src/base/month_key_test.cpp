#include "base/month_key.hpp"

#include <gtest/gtest.h>

#include "base/size_name.hpp"

namespace rux {
namespace {

TEST(MonthKey, NamesTheUtcMonth) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {1798761599, "2026-12"},  // 2026-12-31T23:59:59Z
      {1798761600, "2027-01"},  // one second later
      {1798759800, "2026-12"},  // 00:30 on 1 January one hour ahead of UTC
      {1804204800, "2027-03"},  // a month below October keeps its zero
      {0, "1970-01"},
      {-1, "1969-12"},
      {951782400, "2000-02"},  // 2000-02-29
      {253402300799, "9999-12"},
  };
  for (const auto& [seconds, key] : cases) EXPECT_EQ(month_key(Timestamp{seconds, 0}), key) << seconds;
  EXPECT_EQ(month_key(Timestamp{1798761599, 999'999'999}), "2026-12");
}

TEST(SizeName, DecodeErrorQuotesTheNameAndThePattern) {
  EXPECT_EQ(size_name_decode_error("Medium"), "Medium is not a size name (^[a-z][a-z0-9-]{0,15}$)");
  EXPECT_EQ(size_name_decode_error("a\"b"), "a\"b is not a size name (^[a-z][a-z0-9-]{0,15}$)");
}

}  // namespace
}  // namespace rux
