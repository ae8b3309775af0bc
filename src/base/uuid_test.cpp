#include "base/uuid.hpp"

#include <gtest/gtest.h>

namespace rux {
namespace {

TEST(Uuid, TextRoundTripAndRefusals) {
  SeededRandom random(7);
  const Uuid u = new_uuid_v4(random);
  const std::string text = u.to_string();
  ASSERT_EQ(text.size(), 36u);
  EXPECT_EQ(u.version(), 4);
  EXPECT_EQ(Uuid::parse(text), u);
  for (const char* bad : {"", "0123", "0123456789ab-cdef-0123-456789abcdef", "g1234567-89ab-cdef-0123-456789abcdef",
                          "01234567-89ab-cdef-0123-456789abcdef0"}) {
    EXPECT_FALSE(Uuid::parse(bad).has_value()) << bad;
  }
  EXPECT_TRUE(Uuid::parse("01234567-89AB-CDEF-0123-456789ABCDEF").has_value());
}

TEST(Uuid, V7StrictlyIncreasesWithinAMillisecondAndWhenTheClockGoesBack) {
  auto clock = std::make_shared<ManualClock>(Timestamp::from_unix_millis(1'700'000'000'123));
  UuidV7Generator gen(clock, std::make_shared<SeededRandom>(1));
  Uuid prev = gen.next();
  EXPECT_EQ(prev.version(), 7);
  for (int i = 0; i < 10'000; ++i) {  // past the 12-bit counter: borrows milliseconds
    const Uuid u = gen.next();
    ASSERT_LT(prev, u) << i;
    prev = u;
  }
  clock->advance_nanos(-5'000'000);
  const Uuid after_back = gen.next();
  EXPECT_LT(prev, after_back);
  // The first 48 bits carry the millisecond.
  const Uuid fresh = UuidV7Generator::at(Timestamp::from_unix_millis(0x0123456789AB), *std::make_shared<SeededRandom>(2));
  EXPECT_EQ(fresh.to_string().substr(0, 13), "01234567-89ab");
}

}  // namespace
}  // namespace rux
