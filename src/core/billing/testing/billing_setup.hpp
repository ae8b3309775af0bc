// A hosted test setup for billing: an AppState over the in-memory stores with a manual
// clock, the installation's billing switch on, and helpers that seed what the billing
// jobs service would have written (accounts, period totals). Tests only.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/random.hpp"
#include "base/time.hpp"
#include "base/uuid.hpp"
#include "base/time_text.hpp"
#include "core/app_state.hpp"
#include "core/billing/billing_context.hpp"
#include "core/store/billing_store.hpp"
#include "core/store/stores.hpp"

namespace rux::billing::testing {

inline Timestamp at(std::string_view rfc3339) { return parse_rfc3339(rfc3339).value(); }

struct BillingSetup {
  explicit BillingSetup(bool billing_on = true) {
    state.clock = clock;
    state.ids = std::make_shared<UuidV7Generator>(clock, std::make_shared<SeededRandom>(11));
    state.stores = store::Stores::in_memory(clock, clock);
    config->billing_enabled = billing_on;
    state.config = config;
  }

  // Stores `account` over whatever is stored (its revision one past the stored one).
  void put_account(BillingAccount account) {
    auto stored = state.stores.billing->get_billing_account(account.organisation_id).value();
    const std::uint64_t current = stored ? stored->revision : 0;
    account.revision = current + 1;
    ASSERT_TRUE(state.stores.billing->put_billing_account(account, current, {}).value());
  }

  // Records `billable_ucr` as the organisation's usage in the current period.
  void use(std::string_view organisation_id, std::int64_t billable_ucr) {
    const BillingContext ctx = billing_context(state, organisation_id).value();
    UsageTotal total;
    total.organisation_id = std::string(organisation_id);
    total.billable_ucr = billable_ucr;
    total.used_ucr = billable_ucr;
    total.period_start = ctx.period.start;
    total.period_end = ctx.period.end;
    ASSERT_TRUE(state.stores.billing->put_usage_period(total));
  }

  void set_spending_limit(std::string_view organisation_id, std::int64_t limit_ucr) {
    SpendingLimitRecord record;
    record.organisation_id = std::string(organisation_id);
    record.limit_ucr = limit_ucr;
    record.updated_at = clock->now();
    ASSERT_TRUE(state.stores.billing->put_spending_limit(record, {}));
  }

  // An admin grant of `credits_ucr` per period within [starts_at, ends_at).
  static CreditGrantRecord grant(std::string_view organisation_id, std::string_view id, std::int64_t credits_ucr,
                                 Timestamp starts_at, Timestamp ends_at) {
    CreditGrantRecord record;
    record.organisation_id = std::string(organisation_id);
    record.id = std::string(id);
    record.source = "admin";
    record.credits_ucr = credits_ucr;
    record.starts_at = starts_at;
    record.ends_at = ends_at;
    return record;
  }

  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(at("2026-11-16T12:00:00Z"));
  std::shared_ptr<ServiceConfig> config = std::make_shared<ServiceConfig>();
  AppState state;
};

}  // namespace rux::billing::testing
