// RFC 3339 text of a Timestamp, as stored records and API answers carry instants.
//
// Written: always UTC with `Z`, and a fraction only when the instant has one: 3 digits
// for whole milliseconds, else 6 for whole microseconds, else 9
// ("2024-05-01T09:30:00.250Z"). Years 0000 to 9999 take four digits; a year outside
// them (never stored, but representable) is written with its sign.
//
// Read: the relaxed form that stored bodies have always been read with: `T`, `t` or a
// space between date and time, `Z`, `z`, `UTC` in any case or a numeric offset
// ("+02:00", "+0200", "-05 30"), spaces between parts, month, day and time fields of
// one or two digits, up to nine fraction digits kept (more are dropped). Offsets are
// applied, so the result is the instant in UTC; that instant must lie within the years
// -262143 to +262142, so that whatever is read can be written and read back. A second of
// 60 (a leap second) reads as the first second of the next minute, since a Timestamp has
// no leap seconds. Failures carry one of four fixed
// texts ("premature end of input", "input contains invalid characters", "input is out of
// range", "trailing input").
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "base/time.hpp"

namespace rux {

void append_rfc3339(std::string& out, Timestamp t);
[[nodiscard]] std::string format_rfc3339(Timestamp t);

// The instant, or the failure text.
[[nodiscard]] std::expected<Timestamp, std::string_view> parse_rfc3339(std::string_view text);

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
[[nodiscard]] std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day);
struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};
[[nodiscard]] CivilDate civil_from_days(std::int64_t days);

}  // namespace rux
