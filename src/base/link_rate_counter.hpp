// LinkRateCounter: requests counted per key in fixed one-minute windows (the minute
// number is the floor of Unix seconds over 60). A key's count starts again in a new
// window; a request is counted while the count is below the limit, and a refused one
// learns the seconds until the next window (1 to 60). One lock around one map, shared
// by every request; nothing is stored beyond the process.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace rux {

class LinkRateCounter {
 public:
  struct Hit {
    bool limited = false;
    std::uint32_t retry_after_seconds = 0;  // when limited
  };

  // Counts one request of `key` at `now_seconds` against `limit` a minute.
  Hit hit(std::string_view key, std::uint32_t limit, std::int64_t now_seconds);

  // Beyond this many keys, a hit first drops every key of an earlier window.
  static constexpr std::size_t kPruneAbove = 10'000;

  [[nodiscard]] std::size_t key_count() const;

 private:
  struct Entry {
    std::int64_t window = 0;
    std::uint32_t count = 0;
  };
  mutable std::mutex mu_;
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace rux
