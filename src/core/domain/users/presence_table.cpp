#include "core/domain/users/presence_table.hpp"

namespace rux {

bool PresenceTable::is_present(std::string_view place, std::string_view person, Timestamp now) const {
  std::lock_guard lock(mu_);
  const auto found = refreshed_.find(std::pair{std::string(place), std::string(person)});
  if (found == refreshed_.end()) return false;
  const Timestamp at = found->second;
  const std::int64_t age_ns = (now.seconds - at.seconds) * 1'000'000'000 +
                              (static_cast<std::int64_t>(now.nanos) - static_cast<std::int64_t>(at.nanos));
  return age_ns < kPresenceFreshSeconds * 1'000'000'000;
}

bool PresenceTable::heartbeat(std::string_view place, std::string_view person, std::uint64_t read, Timestamp now) {
  std::lock_guard lock(mu_);
  if (read != generation_) return false;
  refreshed_[std::pair{std::string(place), std::string(person)}] = now;
  return true;
}

void PresenceTable::leave(std::string_view place, std::string_view person) {
  std::lock_guard lock(mu_);
  refreshed_.erase(std::pair{std::string(place), std::string(person)});
  ++generation_;
}

std::uint64_t PresenceTable::generation() const {
  std::lock_guard lock(mu_);
  return generation_;
}

}  // namespace rux
