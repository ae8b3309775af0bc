// LeaseStore: named leases that keep two workers or requests from doing the same
// singular work at once. A lease belongs to one holder (a text the caller chooses)
// until its expiry or its release; from its expiry on it counts as free, whether or
// not its entry is still stored.
//
// A time to live too long to add to now keeps the lease until it is released: a span
// that overflows must not hand the lease to the next caller at once.
#pragma once

#include <string_view>

#include "core/store/duration.hpp"
#include "core/store/store_error.hpp"

namespace rux::store {

class LeaseStore {
 public:
  virtual ~LeaseStore() = default;

  // True when `holder` has the lease afterwards: the name was free, had expired (its
  // expiry at or before now), or was already the holder's, and now expires at now plus
  // `ttl`. False, and nothing changed, while another holder's lease is live. The holder
  // renews its lease by acquiring it again.
  [[nodiscard]] virtual StoreResult<bool> acquire_lease(std::string_view name, std::string_view holder,
                                                        Duration ttl) = 0;
  // Frees the lease when `holder` holds it; another holder's lease or an unknown name
  // is left alone and is no error.
  [[nodiscard]] virtual StoreResult<void> release_lease(std::string_view name, std::string_view holder) = 0;
};

}  // namespace rux::store
