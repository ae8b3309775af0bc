// StoreHealth: whether the storage answers at all, for the readiness check.
#pragma once

#include "core/store/store_error.hpp"

namespace rux::store {

class StoreHealth {
 public:
  virtual ~StoreHealth() = default;

  // Runs one trivial query; any failure is answered.
  [[nodiscard]] virtual StoreResult<void> ping() = 0;
};

}  // namespace rux::store
