// CursorStore: named positions of background readers, as opaque text. Nothing deletes
// a cursor; setting one overwrites it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/store/store_error.hpp"

namespace rux::store {

class CursorStore {
 public:
  virtual ~CursorStore() = default;

  // The cursor's text, or none for a name never set.
  [[nodiscard]] virtual StoreResult<std::optional<std::string>> get_cursor(std::string_view name) = 0;
  [[nodiscard]] virtual StoreResult<void> set_cursor(std::string_view name, std::string_view cursor) = 0;
};

}  // namespace rux::store
