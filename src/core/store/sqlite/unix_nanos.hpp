// unix_nanos: an instant as the signed 64-bit nanoseconds since the Unix epoch that
// every `_ns` column holds. Instants from 1677-09-21T00:12:43.145224192Z to
// 2262-04-11T23:47:16.854775807Z map exactly; later ones give the largest value and
// earlier ones the smallest, so an expiry far in the future stays far in the future.
#pragma once

#include <chrono>
#include <cstdint>
#include <limits>

#include "base/time.hpp"

namespace rux::store::sqlite {

[[nodiscard]] constexpr std::int64_t unix_nanos(Timestamp t) {
  constexpr std::int64_t kBillion = 1'000'000'000;
  std::int64_t s = t.seconds;
  std::int64_t n = t.nanos;
  // Before 1970 the second is counted towards zero and the nanoseconds go negative, so
  // that the product below overflows only where the whole value does.
  if (s < 0) {
    s += 1;
    n -= kBillion;
  }
  std::int64_t whole = 0;
  std::int64_t sum = 0;
  if (__builtin_mul_overflow(s, kBillion, &whole) || __builtin_add_overflow(whole, n, &sum)) {
    return t.seconds < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  }
  return sum;
}

// The `expires_ns` of something kept for `ttl` from `now`: the latest representable
// instant when the sum leaves the range.
[[nodiscard]] constexpr std::int64_t expiry_nanos(Timestamp now, std::chrono::nanoseconds ttl) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(unix_nanos(now), ttl.count(), &sum)) {
    return ttl.count() < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  }
  return sum;
}

}  // namespace rux::store::sqlite
