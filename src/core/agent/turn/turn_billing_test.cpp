// The turn's billing with billing on (the hosted billing setup): the check's refusals
// and the turn's own pending spending, and what a model call's record carries.
#include "core/agent/turn/turn_billing.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "core/billing/testing/billing_setup.hpp"
#include "core/identity/principal.hpp"
#include "core/store/billing_store.hpp"

namespace rux::turn {
namespace {

using billing::testing::BillingSetup;

Principal principal(bool service_identity) {
  Principal p;
  p.user.id = service_identity ? "si-1" : "u1";
  p.user.organisation_id = "o1";
  if (service_identity) p.service_identity = ServiceIdentityDetails{};
  return p;
}

TEST(TurnBilling, TheCheckCountsTheTurnsPendingSpending) {
  BillingSetup setup;
  const std::int64_t allowance = 500 * billing::kUcrPerCredit;
  const Principal person = principal(false);
  setup.use("o1", allowance - 10);
  EXPECT_EQ(check_turn_billing(setup.state, person, 9), std::nullopt);
  const auto refused = check_turn_billing(setup.state, person, 10);
  ASSERT_TRUE(refused);
  EXPECT_EQ(*refused, (TurnFailure{"usage_limit_reached",
                                   "the organisation has used its AI credits and spending limit for this period"}));

  billing::BillingAccount unpaid = billing::default_billing_account("o1");
  unpaid.status = billing::BillingStatus::Restricted;
  setup.put_account(unpaid);
  EXPECT_EQ(check_turn_billing(setup.state, person, 0)->code, "billing_restricted");

  setup.config->billing_enabled = false;
  EXPECT_EQ(check_turn_billing(setup.state, person, allowance * 2), std::nullopt);
}

TEST(TurnBilling, ARecordCarriesTheTurnAndItsPrincipal) {
  BillingSetup setup;
  const auto usage = boost::json::parse(
                         R"({"iterations":[{"input_tokens":1000,"output_tokens":500,"cache_read_input_tokens":2000},
                                           {"model":"claude-haiku-5-5","input_tokens":10}]})")
                         .as_object();
  const std::int64_t billable = record_turn_usage(setup.state, principal(true), TurnUsageIds{"run-9", "w1", "c1"},
                                                  "agent_turn", 4, "claude-sonnet-5-5", usage, "cancelled");
  const auto records = setup.state.stores.billing->list_usage_records("o1", "2026-11-16").value();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].usage_id, "run-9:4:0");
  EXPECT_EQ(records[0].model, "claude-sonnet-5-5");
  EXPECT_EQ(records[0].credits_ucr, 636'400);
  EXPECT_EQ(records[0].principal_type, "service_identity");
  EXPECT_EQ(records[0].principal_id, "si-1");
  EXPECT_EQ(records[0].status, "cancelled");
  EXPECT_EQ(records[0].workspace_id, "w1");
  EXPECT_EQ(records[1].usage_id, "run-9:4:1");
  EXPECT_EQ(records[1].model, "claude-haiku-5-5");
  EXPECT_EQ(billable, records[0].credits_ucr + records[1].credits_ucr);  // billing on: both count
}

}  // namespace
}  // namespace rux::turn
