#include "core/billing/usage_gates.hpp"

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include "core/billing/testing/billing_setup.hpp"

namespace rux::billing {
namespace {

using testing::at;
using testing::BillingSetup;

constexpr std::int64_t kCredit = kUcrPerCredit;

std::string details(const AppError& e) { return e.details ? boost::json::serialize(*e.details) : ""; }

BillingAccount account(PlanId plan, BillingStatus status = BillingStatus::Active) {
  BillingAccount a = default_billing_account("o1");
  a.plan = plan;
  a.status = status;
  return a;
}

TEST(UsageGates, AFreeOrganisationOutOfCredits) {
  BillingSetup setup;  // 16 November 2026: the period ends on 1 December
  setup.use("o1", 500 * kCredit - 10'000);  // 499.99 credits
  EXPECT_TRUE(usage_gate(setup.state, "o1", 0));

  setup.use("o1", 500 * kCredit);
  auto refused = usage_gate(setup.state, "o1", 0);
  ASSERT_FALSE(refused);
  const AppError& e = refused.error();
  EXPECT_EQ(e.status, 402);
  EXPECT_EQ(e.code, "usage_limit_reached");
  EXPECT_EQ(e.message, "the organisation has used its AI credits and spending limit for this period");
  EXPECT_FALSE(e.field);
  EXPECT_FALSE(e.reason);
  EXPECT_EQ(details(e), R"({"scope_type":"organisation","period_end":"2026-12-01T00:00:00Z","can_raise_limit":false})");

  // subscription_gate runs the same organisation check first.
  EXPECT_EQ(subscription_gate(setup.state, "o1", std::nullopt, 0).error(), e);
}

TEST(UsageGates, TheFloorAndTheSpendingLimitDecide) {
  BillingSetup setup;
  setup.use("o1", 100 * kCredit);
  EXPECT_FALSE(usage_gate(setup.state, "o1", 600 * kCredit));  // the floor is above the allowance
  EXPECT_TRUE(usage_gate(setup.state, "o1", 499 * kCredit));

  // Business, one seat (1,500 credits) and a spending limit of 1,000 credits.
  setup.put_account(account(PlanId::Business));
  setup.set_spending_limit("o1", 1'000 * kCredit);
  setup.use("o1", 2'500 * kCredit - 1);
  EXPECT_TRUE(usage_gate(setup.state, "o1", 0));
  setup.use("o1", 2'500 * kCredit);
  auto refused = usage_gate(setup.state, "o1", 0);
  ASSERT_FALSE(refused);
  EXPECT_EQ(details(refused.error()),
            R"({"scope_type":"organisation","period_end":"2026-12-01T00:00:00Z","can_raise_limit":true})");
}

TEST(UsageGates, AnUnpaidSubscriptionIsRefusedBeforeAnyUsage) {
  BillingSetup setup;
  for (const BillingStatus status : {BillingStatus::PastDue, BillingStatus::Cancelling}) {
    setup.put_account(account(PlanId::Business, status));
    EXPECT_TRUE(usage_gate(setup.state, "o1", 0)) << enum_text(status);
  }
  setup.put_account(account(PlanId::Business, BillingStatus::Restricted));
  auto refused = subscription_gate(setup.state, "o1", std::nullopt, 0);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().status, 402);
  EXPECT_EQ(refused.error().code, "billing_restricted");
  EXPECT_EQ(refused.error().message,
            "the organisation's subscription is unpaid; an admin can update the payment method in Billing");
  EXPECT_FALSE(refused.error().details);
}

// The desktop: billing off. Every gate passes, whatever is stored, and the context
// reads the default Free account with nothing enforced.
TEST(UsageGates, LocalInstallationPassesEverything) {
  BillingSetup setup(/*billing_on=*/false);
  auto ctx = billing_context(setup.state, "o1");
  ASSERT_TRUE(ctx);
  EXPECT_EQ(ctx->plan, PlanId::Free);
  EXPECT_EQ(ctx->mode, BillingMode::None);
  EXPECT_FALSE(ctx->enforced);

  setup.use("o1", 1'000'000 * kCredit);
  setup.put_account(account(PlanId::Free, BillingStatus::Restricted));
  EXPECT_TRUE(usage_gate(setup.state, "o1", 0));
  EXPECT_TRUE(subscription_gate(setup.state, "o1", std::nullopt, 1'000'000 * kCredit));

  // So does an organisation exempt from billing on a hosted installation.
  BillingSetup hosted;
  hosted.config->billing_exempt_organisations = {"O1"};
  hosted.put_account(account(PlanId::Free, BillingStatus::Restricted));
  hosted.use("o1", 900 * kCredit);
  EXPECT_TRUE(usage_gate(hosted.state, "o1", 0));
}

TEST(UsageGates, AServiceIdentitysOwnCapAppliesInEveryMode) {
  BillingSetup setup(/*billing_on=*/false);
  const ServiceIdentitySpender capped{.identity_id = "si1", .budget_ucr = std::nullopt, .limit_ucr = 5 * kCredit};
  const ServiceIdentitySpender uncapped{.identity_id = "si2", .budget_ucr = std::nullopt, .limit_ucr = std::nullopt};

  EXPECT_TRUE(subscription_gate(setup.state, "o1", capped, 5 * kCredit - 1));
  auto refused = subscription_gate(setup.state, "o1", capped, 5 * kCredit);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "usage_limit_reached");
  EXPECT_EQ(refused.error().message, "this service identity has used its AI credit budget for this period");
  EXPECT_EQ(details(refused.error()),
            R"({"scope_type":"service_identity","period_end":"2026-12-01T00:00:00Z","can_raise_limit":false})");

  EXPECT_TRUE(subscription_gate(setup.state, "o1", uncapped, 1'000'000 * kCredit));
  auto none = service_identity_usage(setup.state, "o1", uncapped);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  auto usage = service_identity_usage(setup.state, "o1", capped);
  ASSERT_TRUE(usage && *usage);
  EXPECT_EQ((*usage)->cap_ucr, 5 * kCredit);
  EXPECT_EQ((*usage)->used_ucr, 0);

  const ServiceIdentitySpender both{.identity_id = "si3", .budget_ucr = std::numeric_limits<std::int64_t>::max(),
                                    .limit_ucr = 7};
  EXPECT_EQ(service_identity_cap(both), std::numeric_limits<std::int64_t>::max());
}

TEST(UsageGates, PeriodEndKeepsItsFraction) {
  BillingSetup setup;
  BillingAccount business = account(PlanId::Business);
  business.period_anchor = at("2026-10-20T10:00:00.5Z");
  setup.put_account(business);
  setup.use("o1", 1'500 * kCredit);
  auto refused = usage_gate(setup.state, "o1", 0);
  ASSERT_FALSE(refused);
  EXPECT_EQ(details(refused.error()),
            R"({"scope_type":"organisation","period_end":"2026-11-20T10:00:00.500Z","can_raise_limit":true})");
}

}  // namespace
}  // namespace rux::billing
