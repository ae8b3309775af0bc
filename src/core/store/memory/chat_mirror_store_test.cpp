// What the in-memory chat mirror decides on its own, beyond the shared case table
// (testing/chat_mirror_cases.hpp): its holder extends its own live lease by acquiring
// it again, so a worker that re-enters its own critical work keeps the lease alive.
#include <gtest/gtest.h>

#include "core/store/chat_mirror_store.hpp"
#include "core/store/stores.hpp"

namespace rux::store {
namespace {

TEST(MemoryChatMirror, TheHolderAcquiringAgainMovesItsExpiry) {
  auto clock = std::make_shared<ManualClock>();
  Stores stores = Stores::in_memory(clock, clock);
  ChatMirrorStore& mirror = *stores.chat_mirror;
  ASSERT_EQ(mirror.acquire_placeholder_lease("o1", "c1", "A", Duration{30, 0}), true);
  clock->advance_nanos(20'000'000'000);
  ASSERT_EQ(mirror.acquire_placeholder_lease("o1", "c1", "A", Duration{30, 0}), true);
  clock->advance_nanos(20'000'000'000);  // 40 s after the first, 20 s after the second
  EXPECT_EQ(mirror.acquire_placeholder_lease("o1", "c1", "B", Duration{30, 0}), false);
  EXPECT_EQ(mirror.renew_placeholder_lease("o1", "c1", "A", Duration{30, 0}), true);
}

}  // namespace
}  // namespace rux::store
