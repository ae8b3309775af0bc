#include "core/store/turn_order.hpp"

#include <gtest/gtest.h>

namespace rux::store {
namespace {

// Tie-breaks worked out apart from the code: FNV-1a-32("a") is 0xe40c292c, whose
// remainder by 333 is 52; the offset basis 2166136261 leaves 232.
TEST(TurnOrderKey, MillisecondsThenJobHashThenStatus) {
  const Timestamp at{1'700'000'000, 123'999'999};  // the sub-millisecond part is dropped
  struct Case {
    Timestamp created_at;
    const char* job_id;
    JobStatus status;
    std::int64_t key;
  };
  const Case cases[] = {
      {at, "a", JobStatus::Queued, 1'700'000'000'123'000 + 156},
      {at, "a", JobStatus::Running, 1'700'000'000'123'000 + 157},
      {at, "a", JobStatus::Dead, 1'700'000'000'123'000 + 158},
      {at, "a", JobStatus::Succeeded, 1'700'000'000'123'000 + 158},
      {at, "", JobStatus::Queued, 1'700'000'000'123'000 + 696},
      {Timestamp{0, 999'999}, "", JobStatus::Running, 697},
  };
  for (const Case& c : cases) EXPECT_EQ(turn_order_key(c.created_at, c.job_id, c.status), c.key) << c.job_id;

  // A later millisecond orders after any tie-break of an earlier one.
  EXPECT_LT(turn_order_key(at, "", JobStatus::Failed), turn_order_key(at.plus_nanos(1'000'000), "a", JobStatus::Queued));
}

}  // namespace
}  // namespace rux::store
