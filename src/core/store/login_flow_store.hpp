// LoginFlowStore: the sealed, expiring state of multi-step sign-in flows, kept under a
// hash of the flow's id. The store never opens the sealed text and never makes the
// hash: callers do.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/store/store_error.hpp"

namespace rux::store {

class LoginFlowStore {
 public:
  virtual ~LoginFlowStore() = default;

  // Keeps `sealed` under the hash until now plus `ttl` (the latest representable
  // instant when that overflows); a second put under one hash replaces the first.
  [[nodiscard]] virtual StoreResult<void> put_login_flow(std::string_view id_hash, std::string_view sealed,
                                                         std::chrono::nanoseconds ttl) = 0;
  // The sealed text while the flow has not expired, else none.
  [[nodiscard]] virtual StoreResult<std::optional<std::string>> get_login_flow(std::string_view id_hash) = 0;
  [[nodiscard]] virtual StoreResult<void> delete_login_flow(std::string_view id_hash) = 0;
  // The sealed text if the flow existed and had not expired, else none; the flow is
  // gone afterwards either way, so one flow is handed out at most once.
  [[nodiscard]] virtual StoreResult<std::optional<std::string>> take_login_flow(std::string_view id_hash) = 0;
};

}  // namespace rux::store
