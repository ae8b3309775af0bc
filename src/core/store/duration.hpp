// Duration: a non-negative span of whole seconds and nanoseconds, the time to live of
// leases and registrations and the retention of outbox and processed-event rows.
//
// Unsigned seconds, so a caller may hand over spans far longer than any instant can
// reach (2^63 seconds and beyond); `expiry_after` decides what such a span means.
// std::chrono::nanoseconds stops at about 292 years, which is why it is not used here.
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <limits>

#include "base/time.hpp"

namespace rux::store {

struct Duration {
  std::uint64_t seconds = 0;
  std::uint32_t nanos = 0;  // 0 .. 999'999'999

  constexpr Duration() = default;
  constexpr Duration(std::uint64_t s, std::uint32_t n) : seconds(s), nanos(n) {}
  // From any chrono span; a negative one counts as zero.
  template <class Rep, class Period>
  constexpr Duration(std::chrono::duration<Rep, Period> d) {  // NOLINT: implicit on purpose
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
    if (ns > 0) {
      seconds = static_cast<std::uint64_t>(ns / 1'000'000'000);
      nanos = static_cast<std::uint32_t>(ns % 1'000'000'000);
    }
  }

  friend constexpr auto operator<=>(const Duration&, const Duration&) = default;
};

// The latest instant a Timestamp holds: what an expiry saturates to.
inline constexpr Timestamp kLatestInstant{std::numeric_limits<std::int64_t>::max(), 999'999'999};

// `now` plus `d`, or kLatestInstant when the sum leaves the range of Timestamp: a span
// too long to add keeps the thing alive rather than ending it at once.
[[nodiscard]] constexpr Timestamp expiry_after(Timestamp now, Duration d) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (d.seconds > kMax) return kLatestInstant;
  std::int64_t s = 0;
  if (__builtin_add_overflow(now.seconds, static_cast<std::int64_t>(d.seconds), &s)) return kLatestInstant;
  std::uint32_t n = now.nanos + d.nanos;
  if (n >= 1'000'000'000) {
    n -= 1'000'000'000;
    if (s == std::numeric_limits<std::int64_t>::max()) return kLatestInstant;
    ++s;
  }
  return Timestamp{s, n};
}

}  // namespace rux::store
