// LoginAttemptStore: recent attempts counted under one key, for the callers that limit
// sign-in and other attempts. The answer is a count, not a verdict: each caller
// compares it with its own limit.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/time.hpp"
#include "core/store/store_error.hpp"

namespace rux::store {

// At most this many attempts are kept for one key; one more is answered as
// kMaxLoginAttempts + 1 and not recorded.
inline constexpr std::uint32_t kMaxLoginAttempts = 1000;

class LoginAttemptStore {
 public:
  virtual ~LoginAttemptStore() = default;

  // Drops the key's attempts at or before `now` minus the window, records this one
  // and answers how many the key now holds inside the window, this one included. When
  // kMaxLoginAttempts are already inside the window, nothing changes and the answer is
  // kMaxLoginAttempts + 1.
  [[nodiscard]] virtual StoreResult<std::uint32_t> record_login_attempt(std::string_view key,
                                                                        std::int64_t window_seconds, Timestamp now) = 0;
  // Forgets every attempt of the key; an unknown key is no error.
  [[nodiscard]] virtual StoreResult<void> clear_login_attempts(std::string_view key) = 0;
};

}  // namespace rux::store
