// Month keys: the calendar month, in UTC, in which a moment falls, written "YYYY-MM"
// (the year in four digits, the month in two, both zero-padded). Billing periods,
// pricing, help pages and the sandbox services key their monthly figures by it.
#pragma once

#include <string>

#include "base/time.hpp"

namespace rux {

[[nodiscard]] std::string month_key(Timestamp moment);

}  // namespace rux
