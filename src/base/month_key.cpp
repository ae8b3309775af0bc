#include "base/month_key.hpp"

#include <cstdio>

namespace rux {

std::string month_key(Timestamp moment) {
  // Days since 1970-01-01 to a civil date (Howard Hinnant's days_from_civil inverse),
  // in whole days rounded down so moments before the epoch fall on the right day.
  std::int64_t days = moment.seconds / 86400;
  if (moment.seconds % 86400 < 0) --days;
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  char out[32];
  std::snprintf(out, sizeof out, "%04lld-%02lld", static_cast<long long>(year), static_cast<long long>(month));
  return out;
}

}  // namespace rux
