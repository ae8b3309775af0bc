// retry_store_read: the bounded retry of the store reads that decide who calls (the
// session, the person, the organisation, an identity's memberships).
//
// A read that fails transiently (store_error_is_unavailable: a busy or locked
// database) is tried again after 100 ms and then after 400 ms, each wait only while
// the time since the first attempt plus the wait stays below 2 seconds; at most three
// attempts. Any other outcome, a value, none, a Conflict or a lasting failure, is
// final at once. Blocking: the waits sleep the calling thread through `sleeper`.
#pragma once

#include <array>
#include <chrono>
#include <type_traits>

#include "base/sleeper.hpp"
#include "core/store/store_error.hpp"

namespace rux::store {

inline constexpr std::array<std::chrono::milliseconds, 2> kStoreReadWaits = {std::chrono::milliseconds(100),
                                                                             std::chrono::milliseconds(400)};
inline constexpr std::chrono::milliseconds kStoreReadBudget{2000};

// `read` is called with no arguments and answers a StoreResult.
template <class Read>
[[nodiscard]] auto retry_store_read(const Sleeper& sleeper, Read&& read) -> std::invoke_result_t<Read&> {
  const auto start = sleeper.now();
  auto outcome = read();
  for (const auto wait : kStoreReadWaits) {
    if (outcome || !store_error_is_unavailable(outcome.error())) break;
    if (sleeper.now() - start + wait >= kStoreReadBudget) break;
    sleeper.sleep_for(wait);
    outcome = read();
  }
  return outcome;
}

}  // namespace rux::store
