// PresenceEntry: what one client of a person last reported about its presence.
// Held in memory only, so it has no stored JSON form.
#pragma once

#include <string>

namespace rux {

// Ranked in declaration order; `Offline` is never stored (it removes the client).
enum class ClientPresence { Offline, Away, Active };

struct PresenceEntry {
  std::string organisation_id;
  std::string user_id;
  std::string client_id;
  ClientPresence state = ClientPresence::Active;

  friend bool operator==(const PresenceEntry&, const PresenceEntry&) = default;
};

}  // namespace rux
