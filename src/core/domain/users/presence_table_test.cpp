#include "core/domain/users/presence_table.hpp"

#include <gtest/gtest.h>

namespace rux {
namespace {

TEST(PresenceTable, FreshForFifteenSecondsAndGoneWithALeave) {
  PresenceTable table;
  const Timestamp t0{1'800'000'000, 500};
  ASSERT_TRUE(table.heartbeat("c1", "u1", table.generation(), t0));
  EXPECT_TRUE(table.is_present("c1", "u1", Timestamp{t0.seconds + 14, 999'999'999}));
  EXPECT_FALSE(table.is_present("c1", "u1", Timestamp{t0.seconds + 15, 500}));
  EXPECT_FALSE(table.is_present("c2", "u1", t0));

  // A heartbeat sent before the person left is dropped; one sent after counts.
  const std::uint64_t before_leaving = table.generation();
  table.heartbeat("c2", "u1", before_leaving, t0);
  table.leave("c1", "u1");
  EXPECT_FALSE(table.is_present("c1", "u1", t0));
  EXPECT_TRUE(table.is_present("c2", "u1", t0)) << "another place";
  EXPECT_FALSE(table.heartbeat("c1", "u1", before_leaving, t0));
  EXPECT_FALSE(table.is_present("c1", "u1", t0));
  EXPECT_TRUE(table.heartbeat("c1", "u1", table.generation(), t0));
  EXPECT_TRUE(table.is_present("c1", "u1", t0));
}

}  // namespace
}  // namespace rux
