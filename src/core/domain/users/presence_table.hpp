// The in-process presence table: who is at a place (a conversation, a document) right
// now, kept by heartbeats. One lock guards the whole table.
//
// A person counts as present while their entry was refreshed less than 15 seconds ago.
// Leaving moves the table's generation on; a heartbeat carries the generation its
// sender read and is dropped when the table has moved on since, so a heartbeat that
// was under way while the person left can't bring them back.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "base/time.hpp"

namespace rux {

inline constexpr std::int64_t kPresenceFreshSeconds = 15;

class PresenceTable {
 public:
  // Whether `person` was refreshed at `place` less than 15 seconds before `now`.
  [[nodiscard]] bool is_present(std::string_view place, std::string_view person, Timestamp now) const;
  // Refreshes the person's entry at `now` when the generation is still `read`; false
  // when the heartbeat was dropped.
  bool heartbeat(std::string_view place, std::string_view person, std::uint64_t read, Timestamp now);
  // Removes the person's entries at the place and moves the generation on.
  void leave(std::string_view place, std::string_view person);
  [[nodiscard]] std::uint64_t generation() const;

 private:
  mutable std::mutex mu_;
  std::uint64_t generation_ = 0;
  std::map<std::pair<std::string, std::string>, Timestamp, std::less<>> refreshed_;
};

}  // namespace rux
