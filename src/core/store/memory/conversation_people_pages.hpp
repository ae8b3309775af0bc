// The activity pages of the in-memory people and channel stores: items newest first,
// ties broken by id descending, continued after an activity cursor. The stores keep
// activity times floored to whole milliseconds, as the cursor is, so a page continues
// exactly after the last item of the page before.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/time.hpp"
#include "core/store/activity_cursor.hpp"
#include "core/store/duration.hpp"
#include "core/store/page.hpp"

namespace rux::store::memory {

// Whether a stored activity time is due to move to `at`: strictly older, by
// `min_interval` or more.
[[nodiscard]] constexpr bool activity_due(Timestamp stored, Timestamp at, Duration min_interval) {
  const __int128 ahead = static_cast<__int128>(at.seconds - stored.seconds) * 1'000'000'000 +
                         (static_cast<std::int64_t>(at.nanos) - static_cast<std::int64_t>(stored.nanos));
  const __int128 interval = static_cast<__int128>(min_interval.seconds) * 1'000'000'000 + min_interval.nanos;
  return ahead > 0 && ahead >= interval;
}

// One page of `items`. `time_of(item)` is its activity time and `id_of(item)` its
// tie-breaking id (compared as the caller's key, the cursor's id text is made by
// `cursor_id`); `after(item, cursor)` says whether the item comes after the cursor's
// position. Items are sorted here.
template <class T, class Order, class After, class CursorOf>
[[nodiscard]] Page<T> activity_page(std::vector<T> items, const PageRequest& page, Order newest_first,
                                    After after, CursorOf cursor_of) {
  Page<T> out;
  if (page.limit == 0) return out;
  std::sort(items.begin(), items.end(), newest_first);
  std::optional<ActivityCursor> cursor;
  if (page.cursor) cursor = parse_activity_cursor(*page.cursor);
  for (T& item : items) {
    if (cursor && !after(item, *cursor)) continue;
    if (out.items.size() == page.limit) {
      out.next_cursor = cursor_of(out.items.back());
      break;
    }
    out.items.push_back(std::move(item));
  }
  return out;
}

// The page of (time, id) items: newest first, then id descending; after the cursor
// means an earlier time, or the same with a smaller id.
template <class T, class TimeOf, class IdOf>
[[nodiscard]] Page<T> activity_page_by_id(std::vector<T> items, const PageRequest& page, TimeOf time_of, IdOf id_of) {
  return activity_page(
      std::move(items), page,
      [&](const T& a, const T& b) {
        if (time_of(a) != time_of(b)) return time_of(b) < time_of(a);
        return id_of(b) < id_of(a);
      },
      [&](const T& item, const ActivityCursor& c) {
        return time_of(item) < c.at || (time_of(item) == c.at && id_of(item) < c.id);
      },
      [&](const T& item) { return format_activity_cursor(time_of(item), id_of(item)); });
}

}  // namespace rux::store::memory
