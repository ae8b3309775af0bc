// Job kinds: the rule every job type name obeys, and the compiled-in table of the
// known kinds with the time limit and attempt limit of each.
//
// A job type is dot-separated segments of lower-case ASCII letters, digits and `_`, at
// most 64 bytes in all, none empty and none exactly `high` (the word would be mistaken
// for a priority where transports build queue names from the type). The table does not
// depend on which kinds have a handler: enqueueing fills a job's limits from it, and
// most handlers derive their policy from it. Lookups match the whole name exactly.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace rux::jobs {

[[nodiscard]] constexpr bool job_type_is_valid(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = name.find('.', start);
    const std::string_view segment = name.substr(start, dot == std::string_view::npos ? name.npos : dot - start);
    if (segment.empty() || segment == "high") return false;
    for (const char c : segment)
      if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

struct KindLimits {
  std::chrono::seconds timeout;
  std::int32_t max_attempts = 0;
  friend bool operator==(const KindLimits&, const KindLimits&) = default;
};

// The kind's row, or none for a name not in the table (no prefix or case folding).
[[nodiscard]] std::optional<KindLimits> job_kind_limits(std::string_view job_type);

}  // namespace rux::jobs
