#include "core/billing/billing_context.hpp"

#include <gtest/gtest.h>

#include "base/time_text.hpp"
#include "core/billing/testing/billing_setup.hpp"
#include "core/store/billing_store.hpp"

namespace rux::billing {
namespace {

using testing::at;
using testing::BillingSetup;

constexpr std::int64_t kCredit = kUcrPerCredit;

std::string text(const BillingPeriod& p) { return format_rfc3339(p.start) + " .. " + format_rfc3339(p.end); }

TEST(BillingPeriod, CalendarMonthsOrTheAnchorsCycle) {
  struct Case {
    std::optional<std::string_view> anchor;
    std::string_view now;
    std::string_view period;
  };
  const Case cases[] = {
      {std::nullopt, "2026-11-16T12:00:00Z", "2026-11-01T00:00:00Z .. 2026-12-01T00:00:00Z"},
      {std::nullopt, "2026-12-31T23:59:59.999Z", "2026-12-01T00:00:00Z .. 2027-01-01T00:00:00Z"},
      {std::nullopt, "2027-01-01T00:00:00Z", "2027-01-01T00:00:00Z .. 2027-02-01T00:00:00Z"},
      // Anchored on the 31st: the day is clamped to the end of shorter months.
      {"2026-01-31T10:00:00Z", "2027-03-15T00:00:00Z", "2027-02-28T10:00:00Z .. 2027-03-31T10:00:00Z"},
      {"2026-01-31T10:00:00Z", "2028-03-15T00:00:00Z", "2028-02-29T10:00:00Z .. 2028-03-31T10:00:00Z"},
      {"2026-01-31T10:00:00Z", "2027-03-31T09:59:59Z", "2027-02-28T10:00:00Z .. 2027-03-31T10:00:00Z"},
      {"2026-01-31T10:00:00Z", "2027-03-31T10:00:00Z", "2027-03-31T10:00:00Z .. 2027-04-30T10:00:00Z"},
      {"2026-01-31T10:00:00Z", "2026-02-10T00:00:00Z", "2026-01-31T10:00:00Z .. 2026-02-28T10:00:00Z"},
      // Earlier in the month than the anchor's day: the period began last month.
      {"2026-01-15T10:00:00Z", "2026-11-03T00:00:00Z", "2026-10-15T10:00:00Z .. 2026-11-15T10:00:00Z"},
      // An anchor in the future counts backwards.
      {"2027-06-20T00:00:00Z", "2026-11-16T12:00:00Z", "2026-10-20T00:00:00Z .. 2026-11-20T00:00:00Z"},
      // Fractions of the anchor are kept.
      {"2026-01-05T10:00:00.5Z", "2026-03-05T10:00:00.4Z", "2026-02-05T10:00:00.500Z .. 2026-03-05T10:00:00.500Z"},
  };
  for (const Case& c : cases) {
    std::optional<Timestamp> anchor;
    if (c.anchor) anchor = at(*c.anchor);
    EXPECT_EQ(text(billing_period_at(anchor, at(c.now))), c.period) << c.now;
  }
}

TEST(BillingPeriod, AddingMonthsOutsideTheCalendarKeepsTheMoment) {
  const Timestamp t = at("2026-01-31T10:00:00Z");
  EXPECT_EQ(add_months(t, std::numeric_limits<std::int64_t>::max()), t);
  EXPECT_EQ(add_months(t, 12 * 40'000), t);
  EXPECT_EQ(format_rfc3339(add_months(t, -11)), "2025-02-28T10:00:00Z");
}

BillingAccount account(PlanId plan, std::int32_t seats = 0) {
  BillingAccount a = default_billing_account("o1");
  a.plan = plan;
  a.seats = seats;
  return a;
}

const BillingPeriod kNovember{at("2026-11-01T00:00:00Z"), at("2026-12-01T00:00:00Z")};

TEST(BillingContext, AllowanceByPlanAndSeats) {
  struct Case {
    const char* what;
    BillingAccount account;
    std::int64_t allowance_credits;
  };
  BillingAccount contract = account(PlanId::Enterprise);
  contract.contract_allowance_ucr = 123;
  const Case cases[] = {
      {"free: 500 for the organisation", account(PlanId::Free, 9), 500},
      {"business, no seats: one seat", account(PlanId::Business, 0), 1'500},
      {"business, one seat", account(PlanId::Business, 1), 1'500},
      {"business, negative seats: one seat", account(PlanId::Business, -4), 1'500},
      {"business, 3 seats", account(PlanId::Business, 3), 4'500},
      {"business, 12 seats", account(PlanId::Business, 12), 18'000},
      {"enterprise without a contract allowance", account(PlanId::Enterprise, 50), 0},
  };
  for (const Case& c : cases) {
    const BillingContext ctx = build_billing_context(c.account, 0, {}, true, kNovember);
    EXPECT_EQ(ctx.allowance_ucr, c.allowance_credits * kCredit) << c.what;
  }
  EXPECT_EQ(build_billing_context(contract, 0, {}, true, kNovember).allowance_ucr, 123);
}

TEST(BillingContext, GrantsCountOnlyWhenTheyOverlapAndBillingApplies) {
  const GrantWindow counted{7 * kCredit, at("2026-10-01T00:00:00Z"), at("2026-11-20T00:00:00Z")};
  const GrantWindow later{3 * kCredit, at("2026-11-30T23:59:59Z"), at("2027-01-10T00:00:00Z")};
  const GrantWindow ends_at_start{100 * kCredit, at("2026-10-01T00:00:00Z"), kNovember.start};
  const GrantWindow starts_at_end{100 * kCredit, kNovember.end, at("2027-01-01T00:00:00Z")};
  const GrantWindow zero{0, at("2026-10-01T00:00:00Z"), at("2026-11-02T00:00:00Z")};
  const GrantWindow negative{-5 * kCredit, at("2026-10-01T00:00:00Z"), at("2026-11-02T00:00:00Z")};
  const std::vector<GrantWindow> windows = {counted, ends_at_start, starts_at_end, zero, negative, later};

  const BillingContext on = build_billing_context(account(PlanId::Free), 0, windows, true, kNovember);
  EXPECT_EQ(on.bonus_ucr, 10 * kCredit);
  EXPECT_EQ(on.allowance_ucr, 510 * kCredit);
  EXPECT_EQ(on.bonus_ends_at, counted.ends_at);

  const BillingContext off = build_billing_context(account(PlanId::Free), 0, windows, false, kNovember);
  EXPECT_EQ(off.mode, BillingMode::None);
  EXPECT_FALSE(off.enforced);
  EXPECT_EQ(off.bonus_ucr, 0);
  EXPECT_FALSE(off.bonus_ends_at);
  EXPECT_EQ(off.allowance_ucr, 500 * kCredit);  // the plan's allowance stays

  const GrantWindow huge{std::numeric_limits<std::int64_t>::max(), counted.starts_at, counted.ends_at};
  const std::vector<GrantWindow> two_huge = {huge, huge};
  EXPECT_EQ(build_billing_context(account(PlanId::Free), 0, two_huge, true, kNovember).allowance_ucr,
            std::numeric_limits<std::int64_t>::max());
}

TEST(BillingContext, SpendingLimitAuditRetentionAndPlanFields) {
  EXPECT_EQ(build_billing_context(account(PlanId::Free), 10'000 * kCredit, {}, true, kNovember).spending_limit_ucr, 0);
  EXPECT_EQ(build_billing_context(account(PlanId::Business), 10'000 * kCredit, {}, true, kNovember).spending_limit_ucr,
            10'000 * kCredit);
  EXPECT_EQ(build_billing_context(account(PlanId::Business), -1, {}, true, kNovember).spending_limit_ucr, 0);

  const std::pair<std::optional<std::int32_t>, std::int32_t> enterprise_cases[] = {
      {std::nullopt, 365}, {0, 365}, {-3, 365}, {2000, 2000}};
  for (const auto& [override_days, days] : enterprise_cases) {
    BillingAccount a = account(PlanId::Enterprise);
    a.audit_retention_override = override_days;
    EXPECT_EQ(build_billing_context(a, 0, {}, true, kNovember).audit_retention_days, days);
  }
  BillingAccount business = account(PlanId::Business);
  business.audit_retention_override = 2000;
  business.status = BillingStatus::Restricted;
  business.mode = BillingMode::Contract;
  const BillingContext ctx = build_billing_context(business, 0, {}, true, kNovember);
  EXPECT_EQ(ctx.audit_retention_days, 365);
  EXPECT_TRUE(ctx.restricted);
  EXPECT_EQ(ctx.mode, BillingMode::Contract);
  EXPECT_TRUE(ctx.enforced);
  EXPECT_EQ(ctx.workflow_history_days, 90);
  EXPECT_EQ(ctx.workflows, 50u);
  EXPECT_TRUE(ctx.chat_integrations);
  EXPECT_TRUE(ctx.overage);
  EXPECT_FALSE(ctx.max_seats);

  BillingAccount no_billing = account(PlanId::Business);
  no_billing.mode = BillingMode::None;
  EXPECT_FALSE(build_billing_context(no_billing, 0, {}, true, kNovember).enforced);
}

// Through the stores: the account, the spending limit and the grants are read; the
// period follows the anchor only on the Business plan.
TEST(BillingContext, ReadsTheStoresForTheCurrentPeriod) {
  BillingSetup setup;
  setup.clock->set(at("2027-03-15T00:00:00Z"));

  auto fresh = billing_context(setup.state, "o1");
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->plan, PlanId::Free);
  EXPECT_EQ(fresh->mode, BillingMode::SelfServe);
  EXPECT_EQ(fresh->status, BillingStatus::Active);
  EXPECT_EQ(text(fresh->period), "2027-03-01T00:00:00Z .. 2027-04-01T00:00:00Z");
  EXPECT_EQ(fresh->allowance_ucr, 500 * kCredit);
  EXPECT_EQ(fresh->spending_limit_ucr, 0);

  BillingAccount business = account(PlanId::Business, 12);
  business.period_anchor = at("2026-01-31T10:00:00Z");
  setup.put_account(business);
  setup.set_spending_limit("o1", 250 * kCredit);
  CreditGrantRecord grant =
      BillingSetup::grant("o1", "g1", 40 * kCredit, at("2027-01-01T00:00:00Z"), at("2027-06-01T00:00:00Z"));
  ASSERT_TRUE(setup.state.stores.billing->put_credit_grant(grant, {}));
  grant.id = "g2";
  grant.revoked_at = at("2027-02-01T00:00:00Z");
  ASSERT_TRUE(setup.state.stores.billing->put_credit_grant(grant, {}));

  auto ctx = billing_context(setup.state, "o1");
  ASSERT_TRUE(ctx);
  EXPECT_EQ(text(ctx->period), "2027-02-28T10:00:00Z .. 2027-03-31T10:00:00Z");
  EXPECT_EQ(ctx->allowance_ucr, (18'000 + 40) * kCredit);  // the revoked grant never counts
  EXPECT_EQ(ctx->spending_limit_ucr, 250 * kCredit);

  // An explicit period is used unchanged.
  auto given = billing_context(setup.state, "o1", kNovember);
  ASSERT_TRUE(given);
  EXPECT_EQ(given->period, kNovember);
  EXPECT_EQ(given->bonus_ucr, 0);

  // Any other plan keeps calendar months even with an anchor stored.
  BillingAccount enterprise = account(PlanId::Enterprise);
  enterprise.period_anchor = at("2026-01-31T10:00:00Z");
  setup.put_account(enterprise);
  EXPECT_EQ(text(billing_context(setup.state, "o1")->period), "2027-03-01T00:00:00Z .. 2027-04-01T00:00:00Z");
}

TEST(BillingContext, BillingAppliesUnlessSwitchedOffOrExempt) {
  BillingSetup setup;
  setup.config->billing_exempt_organisations = {"Other", "O1"};
  EXPECT_FALSE(billing_applies(setup.state, "o1"));
  EXPECT_TRUE(billing_applies(setup.state, "o2"));
  setup.config->billing_exempt_organisations = {};
  EXPECT_TRUE(billing_applies(setup.state, "o1"));
  setup.config->billing_enabled = false;
  EXPECT_FALSE(billing_applies(setup.state, "o2"));
}

}  // namespace
}  // namespace rux::billing
