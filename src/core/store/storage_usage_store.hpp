// StorageUsageStore: the running totals of stored bytes and kept file versions per
// space, moved by deltas as files come and go. Totals are plain signed counters: a
// removal subtracts, and nothing clamps them at zero, so a caller that counts a removal
// twice sees it rather than having it hidden.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/store_error.hpp"

namespace rux::store {

// One space's totals.
struct StorageUsage {
  std::string workspace_id;
  std::int64_t bytes = 0;
  std::int64_t versions = 0;
  friend bool operator==(const StorageUsage&, const StorageUsage&) = default;
};

class StorageUsageStore {
 public:
  virtual ~StorageUsageStore() = default;

  // 0. Adds both deltas to the space's totals, which start at 0 and 0; two additions at
  // once both count.
  [[nodiscard]] virtual StoreResult<void> add_storage_usage(std::string_view organisation_id,
                                                            std::string_view workspace_id, std::int64_t bytes_delta,
                                                            std::int64_t versions_delta) = 0;
  // 1. The totals of every space of the organisation that has any, ascending by space
  // id (byte order).
  [[nodiscard]] virtual StoreResult<std::vector<StorageUsage>> list_storage_usage(
      std::string_view organisation_id) = 0;
};

}  // namespace rux::store
