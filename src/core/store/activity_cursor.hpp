// The page cursor of the activity-ordered lists (a space's conversations, a person's
// member entries and mentions, a channel's threads): `<milliseconds>:<id>`, whole
// milliseconds since the Unix epoch (negative before it), then the id that breaks ties
// among equal times.
//
// The cursor keeps whole milliseconds only, so the stores keep activity times floored to
// whole milliseconds too: the next page then starts exactly after the last row shown,
// and no row sharing the last row's millisecond is skipped or shown twice.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/time.hpp"

namespace rux::store {

struct ActivityCursor {
  Timestamp at;  // whole milliseconds
  std::string id;
  friend bool operator==(const ActivityCursor&, const ActivityCursor&) = default;
};

// The instant's whole milliseconds taken toward the past, ':' and the id unchanged.
[[nodiscard]] std::string format_activity_cursor(Timestamp at, std::string_view id);

// Splits at the first colon: before it an optional single sign and one or more ASCII
// digits within the signed 64-bit range; after it the id (possibly empty, possibly with
// more colons). Anything else is no cursor, which callers treat as none given.
[[nodiscard]] std::optional<ActivityCursor> parse_activity_cursor(std::string_view text);

// An activity time as the stores keep it: floored to a whole millisecond.
[[nodiscard]] constexpr Timestamp floor_to_millis(Timestamp t) { return Timestamp{t.seconds, t.nanos - t.nanos % 1'000'000}; }

// An instant as whole milliseconds toward the past.
[[nodiscard]] constexpr std::int64_t floor_millis(Timestamp t) {
  return t.seconds * 1000 + static_cast<std::int64_t>(t.nanos / 1'000'000);
}

}  // namespace rux::store
