// UserStore: the people of each organisation. Its back-end operations come with the
// users' storage; what is here is what the interface provides itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "core/store/store_error.hpp"

namespace rux::store {

class UserStore {
 public:
  virtual ~UserStore() = default;

  // 8. Kept for the slot's callers: takes its arguments, discards them and answers at
  // once without touching stored data. Not virtual, so no back end can give it a body.
  [[nodiscard]] StoreResult<void> reserved_user_operation(std::uint32_t, std::uint32_t,
                                                          std::optional<std::pair<std::string_view, std::string_view>>,
                                                          std::int64_t) {
    return {};
  }
};

}  // namespace rux::store
