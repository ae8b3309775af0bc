#include "base/link_rate_counter.hpp"

#include <gtest/gtest.h>

namespace rux {
namespace {

constexpr std::int64_t kMinute = 1'700'000'040;  // the first second of a minute
static_assert(kMinute % 60 == 0);

TEST(LinkRateCounter, CountsPerKeyInOneMinuteWindows) {
  LinkRateCounter counter;
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(counter.hit("k", 3, kMinute + i).limited);
  const auto at_start = counter.hit("k", 3, kMinute);
  EXPECT_TRUE(at_start.limited);
  EXPECT_EQ(at_start.retry_after_seconds, 60u);
  const auto at_end = counter.hit("k", 3, kMinute + 59);
  EXPECT_TRUE(at_end.limited);
  EXPECT_EQ(at_end.retry_after_seconds, 1u);
  EXPECT_FALSE(counter.hit("other", 3, kMinute + 59).limited);
  EXPECT_FALSE(counter.hit("k", 3, kMinute + 60).limited);  // a new window
  EXPECT_TRUE(counter.hit("k", 0, kMinute + 60).limited);   // a limit of 0 refuses all
}

TEST(LinkRateCounter, WindowsBefore1970AreFloored) {
  LinkRateCounter counter;
  EXPECT_FALSE(counter.hit("k", 1, -1).limited);  // window -1: seconds -60 to -1
  const auto hit = counter.hit("k", 1, -60);
  EXPECT_TRUE(hit.limited);
  EXPECT_EQ(hit.retry_after_seconds, 60u);
  EXPECT_FALSE(counter.hit("k", 1, 0).limited);
}

TEST(LinkRateCounter, DropsKeysOfEarlierWindowsPastTenThousand) {
  LinkRateCounter counter;
  for (std::size_t i = 0; i <= LinkRateCounter::kPruneAbove; ++i) (void)counter.hit(std::to_string(i), 5, kMinute);
  EXPECT_EQ(counter.key_count(), LinkRateCounter::kPruneAbove + 1);
  (void)counter.hit("late", 5, kMinute + 60);
  EXPECT_EQ(counter.key_count(), 1u);
}

}  // namespace
}  // namespace rux
