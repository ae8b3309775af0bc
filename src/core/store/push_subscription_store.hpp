// PushSubscriptionStore: the devices through which a person receives push messages, one
// record per (organisation, person, subscription id). No operation takes effects.
//
// A subscription's `endpoint` and Web Push `auth` are secrets of the delivery: the store
// never puts them in an error text, and anything that leaves the store other than the
// delivery itself (an export) goes through `without_push_secret`.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/time.hpp"
#include "core/store/store_error.hpp"
#include "records/people_records.hpp"

namespace rux::store {

class PushSubscriptionStore {
 public:
  virtual ~PushSubscriptionStore() = default;

  // 0. Writes the subscription; one written again keeps its first `created_at`.
  [[nodiscard]] virtual StoreResult<void> put_subscription(const PushSubscriptionRecord& subscription) = 0;
  // 1. In no defined order.
  [[nodiscard]] virtual StoreResult<std::vector<PushSubscriptionRecord>> list_user_subscriptions(
      std::string_view organisation_id, std::string_view user_id) = 0;
  // 2. Sets `failures`, and `last_success_at` when one is given; nothing else, not even
  // `updated_at`. A missing subscription is left missing.
  [[nodiscard]] virtual StoreResult<void> update_subscription(std::string_view organisation_id,
                                                              std::string_view user_id,
                                                              std::string_view subscription_id,
                                                              std::optional<Timestamp> last_success_at,
                                                              std::uint32_t failures) = 0;
  // 3. Whether a subscription was removed.
  [[nodiscard]] virtual StoreResult<bool> delete_subscription(std::string_view organisation_id,
                                                              std::string_view user_id,
                                                              std::string_view subscription_id) = 0;
  // 4.
  [[nodiscard]] virtual StoreResult<void> delete_user_subscriptions(std::string_view organisation_id,
                                                                    std::string_view user_id) = 0;
};

}  // namespace rux::store
