// The Local owner's session: every request of the desktop front end acts as the owner
// with one session that the start-up mints and the request runner renews. Each mint
// leaves the new session as the owner's only one.
#pragma once

#include <expected>
#include <string>

#include "base/time.hpp"
#include "records/user_record.hpp"

namespace rux {
struct AppState;
}

namespace rux::local {

struct OwnerSession {
  std::string bearer;  // "Bearer " and the session token; the token is kept nowhere else
  Timestamp minted_at;  // the session's created_at
};

// Blocking. Stores a new session of the owner (auth method "local", 30 days) and deletes
// the owner's others; answers the store's failure as its cause text. When the deletion
// fails the new session is stored but not handed out.
[[nodiscard]] std::expected<OwnerSession, std::string> mint_local_session(AppState& state, const UserRecord& owner);

}  // namespace rux::local
