// Deadlines on the monotonic time of the job machinery's waits.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace rux::jobs {

// `now` + `d`, held at the end of the clock: a huge span means "much later", never a
// wrap into the past. A negative span is `now`.
[[nodiscard]] inline std::chrono::steady_clock::time_point steady_after(std::chrono::steady_clock::time_point now,
                                                                        std::chrono::nanoseconds d) {
  using TimePoint = std::chrono::steady_clock::time_point;
  if (d <= std::chrono::nanoseconds::zero()) return now;
  if (TimePoint::max() - now < d) return TimePoint::max();
  return now + d;
}

// A borrowed view of an optional text, for the store's optional arguments.
[[nodiscard]] inline std::optional<std::string_view> optional_view(const std::optional<std::string>& text) {
  return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

}  // namespace rux::jobs
