// BillingStore in memory: each operation one critical section of the MemoryStore. The
// store never fails and never invents a record; a refused compare-and-set is the false
// flag, with nothing written and no event committed.
#include "core/store/billing_store.hpp"

#include "core/store/memory/billing_tables.hpp"
#include "core/store/memory/memory_stores.hpp"

namespace rux::store::memory {

namespace {

class MemoryBillingStore final : public MemoryBacked<BillingStore> {
 public:
  using MemoryBacked::MemoryBacked;

  StoreResult<std::optional<billing::BillingAccount>> get_billing_account(std::string_view organisation_id) override {
    return mem().run([&](MemoryState& state) -> StoreResult<std::optional<billing::BillingAccount>> {
      return state.tables<BillingTables>().accounts.find({organisation_id});
    });
  }

  StoreResult<bool> put_billing_account(const billing::BillingAccount& account, std::uint64_t expected_revision,
                                        std::span<const OutboxEvent> events) override {
    return mem().write(events, [&](MemoryState& state) -> StoreResult<bool> {
      auto& t = state.tables<BillingTables>();
      const billing::BillingAccount* stored = t.accounts.find_stored({account.organisation_id});
      const std::uint64_t current = stored == nullptr ? 0 : stored->revision;
      if (current != expected_revision) return false;
      if (account.stripe_customer_id) t.stripe_customers.put({*account.stripe_customer_id}, account.organisation_id);
      t.accounts.put({account.organisation_id}, account);
      return true;
    });
  }

  StoreResult<std::optional<std::string>> find_organisation_by_stripe_customer(
      std::string_view stripe_customer_id) override {
    return mem().run([&](MemoryState& state) -> StoreResult<std::optional<std::string>> {
      return state.tables<BillingTables>().stripe_customers.find({stripe_customer_id});
    });
  }

  StoreResult<std::optional<billing::SpendingLimitRecord>> get_spending_limit(
      std::string_view organisation_id) override {
    return mem().run([&](MemoryState& state) -> StoreResult<std::optional<billing::SpendingLimitRecord>> {
      return state.tables<BillingTables>().spending_limits.find({organisation_id});
    });
  }

  StoreResult<void> put_spending_limit(const billing::SpendingLimitRecord& record,
                                       std::span<const OutboxEvent> events) override {
    return mem().write(events, [&](MemoryState& state) -> StoreResult<void> {
      state.tables<BillingTables>().spending_limits.put({record.organisation_id}, record);
      return {};
    });
  }

  StoreResult<std::vector<billing::CreditGrantRecord>> list_credit_grants(std::string_view organisation_id) override {
    return mem().run([&](MemoryState& state) -> StoreResult<std::vector<billing::CreditGrantRecord>> {
      return state.tables<BillingTables>().credit_grants.list<1>({organisation_id});
    });
  }

  StoreResult<void> put_credit_grant(const billing::CreditGrantRecord& record,
                                     std::span<const OutboxEvent> events) override {
    return mem().write(events, [&](MemoryState& state) -> StoreResult<void> {
      state.tables<BillingTables>().credit_grants.put({record.organisation_id, record.id}, record);
      return {};
    });
  }

  StoreResult<std::optional<billing::UsageTotal>> get_usage_period(std::string_view organisation_id,
                                                                   Timestamp period_start) override {
    return mem().run([&](MemoryState& state) -> StoreResult<std::optional<billing::UsageTotal>> {
      const auto& periods = state.tables<BillingTables>().usage_periods;
      auto it = periods.find(std::pair(std::string(organisation_id), period_start));
      if (it == periods.end()) return std::nullopt;
      return it->second;
    });
  }

  StoreResult<std::optional<billing::ActorUsage>> get_principal_usage(std::string_view organisation_id,
                                                                      Timestamp period_start,
                                                                      std::string_view principal_type,
                                                                      std::string_view principal_id) override {
    return mem().run([&](MemoryState& state) -> StoreResult<std::optional<billing::ActorUsage>> {
      const auto& usage = state.tables<BillingTables>().principal_usage;
      auto it = usage.find(std::tuple(std::string(organisation_id), period_start, std::string(principal_type),
                                      std::string(principal_id)));
      if (it == usage.end()) return std::nullopt;
      return it->second;
    });
  }

  StoreResult<void> put_usage_period(const billing::UsageTotal& total) override {
    return mem().run([&](MemoryState& state) -> StoreResult<void> {
      state.tables<BillingTables>().usage_periods.insert_or_assign(std::pair(total.organisation_id, total.period_start),
                                                                   total);
      return {};
    });
  }
};

}  // namespace

std::shared_ptr<BillingStore> make_billing_store(std::shared_ptr<MemoryStore> store) {
  return std::make_shared<MemoryBillingStore>(std::move(store));
}

}  // namespace rux::store::memory
