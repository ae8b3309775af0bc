// PushSubscriptionStore in memory: one table by (organisation, person, subscription).
// A person's devices are listed oldest first (creation time, then id), an order the
// database does not define.
#include <algorithm>
#include <utility>

#include "core/store/memory/push_subscription_tables.hpp"
#include "core/store/memory/memory_stores.hpp"
#include "core/store/push_subscription_store.hpp"

namespace rux::store::memory {

namespace {

using T = PushSubscriptionTables;
using Prefix2 = KeyedTable<3, PushSubscriptionRecord>::Prefix<2>;

class MemoryPushSubscriptionStore final : public MemoryBacked<PushSubscriptionStore> {
 public:
  using MemoryBacked::MemoryBacked;

  StoreResult<void> put_subscription(const PushSubscriptionRecord& subscription) override {
    return on_tables<T>([&](T& t) {
      PushSubscriptionRecord record = subscription;
      if (const PushSubscriptionRecord* stored =
              t.subscriptions.find_stored({record.organisation_id, record.user_id, record.id}))
        record.created_at = stored->created_at;
      t.subscriptions.put({subscription.organisation_id, subscription.user_id, subscription.id}, std::move(record));
    });
  }

  StoreResult<std::vector<PushSubscriptionRecord>> list_user_subscriptions(std::string_view organisation_id,
                                                                          std::string_view user_id) override {
    auto out = on_tables<T>([&](T& t) { return t.subscriptions.list(Prefix2{organisation_id, user_id}); });
    std::stable_sort(out->begin(), out->end(), [](const PushSubscriptionRecord& a, const PushSubscriptionRecord& b) {
      if (a.created_at != b.created_at) return a.created_at < b.created_at;
      return a.id < b.id;
    });
    return out;
  }

  StoreResult<void> update_subscription(std::string_view organisation_id, std::string_view user_id,
                                        std::string_view subscription_id, std::optional<Timestamp> last_success_at,
                                        std::uint32_t failures) override {
    return on_tables<T>([&](T& t) {
      PushSubscriptionRecord* s = t.subscriptions.find_mutable({organisation_id, user_id, subscription_id});
      if (s == nullptr) return;
      s->failures = failures;
      if (last_success_at) s->last_success_at = last_success_at;
    });
  }

  StoreResult<bool> delete_subscription(std::string_view organisation_id, std::string_view user_id,
                                        std::string_view subscription_id) override {
    return on_tables<T>([&](T& t) { return t.subscriptions.erase({organisation_id, user_id, subscription_id}); });
  }

  StoreResult<void> delete_user_subscriptions(std::string_view organisation_id, std::string_view user_id) override {
    return on_tables<T>([&](T& t) { t.subscriptions.erase_prefix(Prefix2{organisation_id, user_id}); });
  }
};

}  // namespace

std::shared_ptr<PushSubscriptionStore> make_push_subscription_store(std::shared_ptr<MemoryStore> store) {
  return std::make_shared<MemoryPushSubscriptionStore>(std::move(store));
}

}  // namespace rux::store::memory
