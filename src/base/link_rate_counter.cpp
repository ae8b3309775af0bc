#include "base/link_rate_counter.hpp"

namespace rux {

LinkRateCounter::Hit LinkRateCounter::hit(std::string_view key, std::uint32_t limit, std::int64_t now_seconds) {
  // Floor division, also before 1970.
  const std::int64_t window = now_seconds / 60 - (now_seconds % 60 < 0 ? 1 : 0);
  std::lock_guard lock(mu_);
  if (entries_.size() > kPruneAbove) std::erase_if(entries_, [&](const auto& e) { return e.second.window != window; });
  auto [it, inserted] = entries_.try_emplace(std::string(key), Entry{window, 0});
  Entry& entry = it->second;
  if (entry.window != window) entry = Entry{window, 0};
  if (entry.count < limit) {
    ++entry.count;
    return Hit{};
  }
  const std::int64_t left = window * 60 + 60 - now_seconds;
  return Hit{true, static_cast<std::uint32_t>(left < 1 ? 1 : left)};
}

std::size_t LinkRateCounter::key_count() const {
  std::lock_guard lock(mu_);
  return entries_.size();
}

}  // namespace rux
