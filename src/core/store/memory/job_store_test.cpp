// The job store cases over the in-memory store, and the creation day every back end
// files a job under.
#include <gtest/gtest.h>

#include "core/store/testing/job_cases.hpp"

namespace rux::store::testing {
namespace {

struct MemoryJobBackEnd {
  explicit MemoryJobBackEnd(std::shared_ptr<ManualClock> clock) : stores(Stores::in_memory(clock, clock)) {}
  Stores stores;
  static constexpr StoreTraits kTraits{};
};

INSTANTIATE_TYPED_TEST_SUITE_P(Memory, JobCases, MemoryJobBackEnd);

TEST(JobCreationDay, IsTheUtcDateOfCreation) {
  using namespace std::chrono;
  struct Case {
    Timestamp created;
    year_month_day day;
  };
  const Case cases[] = {
      {Timestamp{1'699'920'000, 0}, 2023y / November / 14},            // midnight opens the day
      {Timestamp{1'700'006'399, 999'999'999}, 2023y / November / 14},  // the last instant of it
      {Timestamp{0, 0}, 1970y / January / 1},
      {Timestamp{-1, 0}, 1969y / December / 31},  // before the epoch the day rounds down
      {Timestamp{-86'400, 0}, 1969y / December / 31},
      {Timestamp{-86'401, 0}, 1969y / December / 30},
  };
  for (const Case& c : cases) EXPECT_EQ(job_creation_day(c.created), c.day) << c.created.seconds;
}

}  // namespace
}  // namespace rux::store::testing
