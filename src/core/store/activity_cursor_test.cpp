#include "core/store/activity_cursor.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace rux::store {
namespace {

TEST(ActivityCursor, WritesWholeMillisecondsTowardThePast) {
  const struct {
    Timestamp at;
    const char* expected;
  } cases[] = {
      {Timestamp{1'700'000'000, 123'999'999}, "1700000000123:c"},
      {Timestamp{0, 0}, "0:c"},
      {Timestamp{-1, 999'999'999}, "-1:c"},  // the last nanosecond of 1969
      {Timestamp{-1, 0}, "-1000:c"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_activity_cursor(c.at, "c"), c.expected) << c.expected;
}

TEST(ActivityCursor, ReadsOnlyASignedNumberBeforeTheFirstColon) {
  const struct {
    const char* text;
    std::optional<ActivityCursor> expected;
  } cases[] = {
      {"1700000000123:a:b", ActivityCursor{Timestamp{1'700'000'000, 123'000'000}, "a:b"}},
      {"+5:", ActivityCursor{Timestamp{0, 5'000'000}, ""}},
      {"-1:a", ActivityCursor{Timestamp{-1, 999'000'000}, "a"}},
      {"-9223372036854775808:a", ActivityCursor{Timestamp{-9'223'372'036'854'776, 192'000'000}, "a"}},
      {"x", std::nullopt},
      {"a", std::nullopt},
      {":a", std::nullopt},
      {"+:a", std::nullopt},
      {"-:a", std::nullopt},
      {"+-1:a", std::nullopt},
      {"1x:a", std::nullopt},
      {" 1:a", std::nullopt},
      {"9223372036854775808:a", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_activity_cursor(c.text), c.expected) << c.text;
}

TEST(ActivityCursor, ReadsBackWhatItWrites) {
  for (const Timestamp at : {Timestamp{1'700'000'000, 5'000'000}, Timestamp{-3, 250'000'000}}) {
    auto read = parse_activity_cursor(format_activity_cursor(at, "id:1"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->at, at);
    EXPECT_EQ(read->id, "id:1");
  }
}

}  // namespace
}  // namespace rux::store
