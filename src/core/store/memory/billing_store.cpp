// BillingStore in memory: each operation one critical section of the MemoryStore. The
// store never fails and never invents a record; a refused compare-and-set is the false
// flag, with nothing written and no event committed.
#include "core/store/billing_store.hpp"

#include "base/time_text.hpp"

#include <algorithm>
#include <limits>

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

  StoreResult<std::vector<billing::UsageTotal>> list_usage_totals(std::string_view organisation_id,
                                                                  std::size_t limit) override {
    return mem().run([&](MemoryState& state) -> StoreResult<std::vector<billing::UsageTotal>> {
      const auto& periods = state.tables<BillingTables>().usage_periods;
      std::vector<billing::UsageTotal> out;
      const std::string org(organisation_id);
      auto first = periods.lower_bound(std::pair(org, Timestamp{std::numeric_limits<std::int64_t>::min(), 0}));
      for (auto it = first; it != periods.end() && it->first.first == org; ++it) out.push_back(it->second);
      std::reverse(out.begin(), out.end());
      if (out.size() > limit) out.resize(limit);
      return out;
    });
  }

  StoreResult<std::vector<billing::UsageBreakdownEntry>> list_usage_breakdown(std::string_view organisation_id,
                                                                              std::string_view month_key) override {
    return mem().run([&](MemoryState& state) -> StoreResult<std::vector<billing::UsageBreakdownEntry>> {
      std::vector<billing::UsageBreakdownEntry> out;
      for (const auto& [key, entry] : state.tables<BillingTables>().usage_breakdown)
        if (std::get<0>(key) == organisation_id && std::string_view(entry.day).substr(0, 7) == month_key &&
            entry.day.size() > 7)
          out.push_back(entry);
      return out;
    });
  }

  StoreResult<void> put_usage_records(std::span<const billing::UsageRecord> records,
                                      std::span<const OutboxEvent> events) override {
    return mem().write(events, [&](MemoryState& state) -> StoreResult<void> {
      auto& table = state.tables<BillingTables>().usage_records;
      for (const auto& record : records)
        table.insert_or_assign(
            std::tuple(record.organisation_id, format_rfc3339(record.occurred_at).substr(0, 10), record.usage_id),
            record);
      return {};
    });
  }

  StoreResult<std::vector<billing::UsageRecord>> list_usage_records(std::string_view organisation_id,
                                                                    std::string_view day) override {
    return mem().run([&](MemoryState& state) -> StoreResult<std::vector<billing::UsageRecord>> {
      std::vector<billing::UsageRecord> out;
      for (const auto& [key, record] : state.tables<BillingTables>().usage_records)
        if (std::get<0>(key) == organisation_id && std::get<1>(key) == day) out.push_back(record);
      return out;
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

  StoreResult<void> put_usage_breakdown(std::string_view organisation_id,
                                        const billing::UsageBreakdownEntry& entry) override {
    return mem().run([&](MemoryState& state) -> StoreResult<void> {
      state.tables<BillingTables>().usage_breakdown.insert_or_assign(
          std::tuple(std::string(organisation_id), entry.dimension, entry.key, entry.day), entry);
      return {};
    });
  }
};

}  // namespace

std::shared_ptr<BillingStore> make_billing_store(std::shared_ptr<MemoryStore> store) {
  return std::make_shared<MemoryBillingStore>(std::move(store));
}

}  // namespace rux::store::memory
