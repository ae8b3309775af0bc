// PresenceStore: who is present, one entry per reporting client of a person, live for
// 150 seconds after the client's last report; and the people who hide their presence.
// Kept in memory only: presence is lost with the process.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/store_error.hpp"
#include "records/presence_entry.hpp"

namespace rux::store {

// How long an entry stays live after its last put. Clients report at least every minute.
inline constexpr std::chrono::seconds kPresenceTtl{150};

class PresenceStore {
 public:
  virtual ~PresenceStore() = default;

  // Records the client's entry, live for kPresenceTtl from now, replacing its earlier
  // entry; forgets every expired entry of anyone.
  [[nodiscard]] virtual StoreResult<void> put_presence(const PresenceEntry& entry) = 0;
  // Removes the client's entry, live or expired; an absent one is no error.
  [[nodiscard]] virtual StoreResult<void> remove_presence(std::string_view organisation_id, std::string_view user_id,
                                                          std::string_view client_id) = 0;
  // Removes every entry of the person, live or expired.
  [[nodiscard]] virtual StoreResult<void> remove_user_presence(std::string_view organisation_id,
                                                               std::string_view user_id) = 0;
  // The person's live entries by client id.
  [[nodiscard]] virtual StoreResult<std::vector<PresenceEntry>> list_user_presence(std::string_view organisation_id,
                                                                                  std::string_view user_id) = 0;
  // The organisation's live entries by user id, then client id.
  [[nodiscard]] virtual StoreResult<std::vector<PresenceEntry>> list_organisation_presence(
      std::string_view organisation_id) = 0;
  // Leaves the person's entries alone.
  [[nodiscard]] virtual StoreResult<void> set_presence_hidden(std::string_view organisation_id,
                                                              std::string_view user_id, bool hidden) = 0;
  [[nodiscard]] virtual StoreResult<bool> is_presence_hidden(std::string_view organisation_id,
                                                             std::string_view user_id) = 0;
  // The user ids of the organisation's hidden people, ascending.
  [[nodiscard]] virtual StoreResult<std::vector<std::string>> list_presence_hidden_users(
      std::string_view organisation_id) = 0;
};

}  // namespace rux::store
