#include "core/store/retry_store_read.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace rux::store {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// A read that answers a scripted outcome per attempt, each attempt taking a given time.
struct ScriptedRead {
  ManualSleeper& sleeper;
  std::vector<std::pair<milliseconds, StoreResult<int>>> attempts;
  int calls = 0;
  StoreResult<int> operator()() {
    const auto& [takes, outcome] = attempts.at(static_cast<std::size_t>(calls++));
    sleeper.advance(takes);
    return outcome;
  }
};

const StoreResult<int> kBusy = std::unexpected(StoreError::transient("database is locked"));

TEST(RetryStoreRead, WaitsOnlyForTransientFailuresWithinTheBudget) {
  struct Case {
    const char* name;
    std::vector<std::pair<milliseconds, StoreResult<int>>> attempts;
    int calls;
    std::vector<nanoseconds> waits;
    bool ok;
  };
  const Case cases[] = {
      {"a value at once", {{milliseconds(0), 7}}, 1, {}, true},
      {"transient once, then a value", {{milliseconds(0), kBusy}, {milliseconds(0), 7}}, 2, {milliseconds(100)},
       true},
      {"transient three times",
       {{milliseconds(0), kBusy}, {milliseconds(0), kBusy}, {milliseconds(0), kBusy}},
       3,
       {milliseconds(100), milliseconds(400)},
       false},
      {"a conflict is never retried",
       {{milliseconds(0), std::unexpected(StoreError::conflict("user changed"))}},
       1,
       {},
       false},
      {"a lasting failure is never retried", {{milliseconds(0), std::unexpected(StoreError::backend("disk"))}}, 1,
       {}, false},
      // 1.95 s + 100 ms is not below 2 s.
      {"first failure after 1.95 s", {{milliseconds(1950), kBusy}}, 1, {}, false},
      // 1 s, wait 100 ms, then 0.6 s: 1.7 s + 400 ms is not below 2 s.
      {"second failure after 1.7 s",
       {{milliseconds(1000), kBusy}, {milliseconds(600), kBusy}},
       2,
       {milliseconds(100)},
       false},
      {"just below the budget", {{milliseconds(1899), kBusy}, {milliseconds(0), 7}}, 2, {milliseconds(100)}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ManualSleeper sleeper;
    ScriptedRead read{sleeper, c.attempts};
    const StoreResult<int> outcome = retry_store_read(sleeper, read);
    EXPECT_EQ(read.calls, c.calls);
    EXPECT_EQ(sleeper.waits(), c.waits);
    EXPECT_EQ(outcome.has_value(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(outcome.error(), c.attempts.back().second.error());  // the last failure, as it was
    }
  }
}

}  // namespace
}  // namespace rux::store
