// SessionStore: the signed-in sessions of people, each kept under the hash of its token
// and live until its `expires_at`.
//
// In the database every read and update sees live sessions only: a session whose expiry
// is at or before the store's "now" answers none or false, exactly as a missing one. The
// in-memory store never compares the expiry and answers expired sessions until they are
// deleted; callers judge `expires_at` themselves. Deletions remove expired sessions as
// well. The three updates and the take are narrow on purpose: a
// session's `checked_at` moves only through `touch_session`, its sealed tokens only
// through `update_session_tokens`, its step-up time only through
// `mark_session_reauthenticated`. No session operation records outbox events.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "base/time.hpp"
#include "core/store/store_error.hpp"
#include "records/session_record.hpp"

namespace rux::store {

class SessionStore {
 public:
  virtual ~SessionStore() = default;

  // Stores the session, replacing one with the same token hash (live or not).
  [[nodiscard]] virtual StoreResult<void> create_session(const SessionRecord& session) = 0;
  // Replaces the live session's `refresh_token_enc` and `id_token_enc` with those of
  // `session` (an absent one clears the stored one); its other fields are ignored.
  // False when no live session has that hash.
  [[nodiscard]] virtual StoreResult<bool> update_session_tokens(const SessionRecord& session) = 0;
  // Sets the live session's `reauthenticated_at`; false when there is none.
  [[nodiscard]] virtual StoreResult<bool> mark_session_reauthenticated(std::string_view token_hash,
                                                                      Timestamp at) = 0;
  [[nodiscard]] virtual StoreResult<std::optional<SessionRecord>> get_session(std::string_view token_hash) = 0;
  // Compare-and-set: moves `checked_at` to `new_checked_at` only while it still equals
  // `read_checked_at` to the nanosecond. Of two callers that read the same session,
  // exactly one wins.
  [[nodiscard]] virtual StoreResult<bool> touch_session(std::string_view token_hash, Timestamp read_checked_at,
                                                        Timestamp new_checked_at) = 0;
  // A missing session is no error; an expired one is deleted too.
  [[nodiscard]] virtual StoreResult<void> delete_session(std::string_view token_hash) = 0;
  // Compare-and-delete: deletes the live session while its `checked_at` still equals
  // `read_checked_at`, so a session is handed over once only.
  [[nodiscard]] virtual StoreResult<bool> take_session(std::string_view token_hash, Timestamp read_checked_at) = 0;
  // Deletes every session of the person in that organisation, live or expired, but
  // the one under `spare_token_hash` when one is given.
  [[nodiscard]] virtual StoreResult<void> delete_user_sessions(std::string_view organisation_id,
                                                               std::string_view user_id,
                                                               std::optional<std::string_view> spare_token_hash) = 0;
  // The person's sessions (live ones, where the back end judges expiry) in ascending
  // token-hash order.
  [[nodiscard]] virtual StoreResult<std::vector<SessionRecord>> list_user_sessions(std::string_view organisation_id,
                                                                                  std::string_view user_id) = 0;
};

}  // namespace rux::store
