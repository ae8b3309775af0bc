// UTC calendar arithmetic on Timestamps shared by the billing periods and the price
// readers: whole days since the epoch (rounded down, so instants before 1970 fall on
// the right day) and the second within the day.
#pragma once

#include <cstdint>

#include "base/time.hpp"

namespace rux::billing {

inline constexpr std::int64_t kSecondsPerDay = 86'400;

[[nodiscard]] constexpr std::int64_t epoch_day_of(Timestamp t) {
  std::int64_t day = t.seconds / kSecondsPerDay;
  if (t.seconds % kSecondsPerDay < 0) --day;
  return day;
}

[[nodiscard]] constexpr std::int64_t second_of_day(Timestamp t) { return t.seconds - epoch_day_of(t) * kSecondsPerDay; }

}  // namespace rux::billing
