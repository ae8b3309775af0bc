// PendingEmailStore: the e-mail sender's side of the sealed e-mails that writes commit
// beside their data (SqliteStore::write). An e-mail stays until the sender deletes it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/store/store_error.hpp"

namespace rux::store {

class PendingEmailStore {
 public:
  virtual ~PendingEmailStore() = default;

  // The sealed e-mail, or none.
  [[nodiscard]] virtual StoreResult<std::optional<std::string>> get_pending_email(std::string_view id) = 0;
  // Deleting an absent e-mail succeeds.
  [[nodiscard]] virtual StoreResult<void> delete_pending_email(std::string_view id) = 0;
};

}  // namespace rux::store
