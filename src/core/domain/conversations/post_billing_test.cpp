// The post's billing check with billing on (the hosted billing setup): a Free
// organisation out of credits or with an unpaid subscription is refused, with the
// gate's details; with billing off nothing is refused.
#include "core/domain/conversations/post_billing.hpp"

#include <gtest/gtest.h>

#include <boost/json/value.hpp>

#include "core/billing/testing/billing_setup.hpp"
#include "core/identity/principal.hpp"

namespace rux::conversations {
namespace {

using billing::testing::BillingSetup;

Principal member() {
  Principal p;
  p.user.id = "u1";
  p.user.organisation_id = "o1";
  return p;
}

std::string answer(const Result<void>& r) {
  return r ? "ok" : std::to_string(r.error().status) + " " + r.error().code + ": " + r.error().message;
}

TEST(PostBilling, AFreeOrganisationOutOfCreditsIsRefused) {
  BillingSetup setup;
  const auto check = [&] {
    return answer(check_turn_billing(setup.state, "o1", "w1", "claude-sonnet-5-5", std::nullopt, member()));
  };
  EXPECT_EQ(check(), "ok");
  setup.use("o1", 500 * billing::kUcrPerCredit - 1);
  EXPECT_EQ(check(), "ok");
  setup.use("o1", 500 * billing::kUcrPerCredit);
  EXPECT_EQ(check(), "402 usage_limit_reached: the organisation has used its AI credits and spending limit for this period");
  auto refused = check_turn_billing(setup.state, "o1", std::nullopt, "m", "rux", member());
  ASSERT_FALSE(refused);
  ASSERT_TRUE(refused.error().details);
  EXPECT_EQ(refused.error().details->as_object().at("scope_type"), "organisation");
  EXPECT_EQ(refused.error().details->as_object().at("can_raise_limit"), false);

  billing::BillingAccount unpaid = billing::default_billing_account("o1");
  unpaid.status = billing::BillingStatus::Restricted;
  setup.put_account(unpaid);
  EXPECT_EQ(check(),
            "402 billing_restricted: the organisation's subscription is unpaid; an admin can update the payment "
            "method in Billing");

  setup.config->billing_enabled = false;
  EXPECT_EQ(check(), "ok");
}

}  // namespace
}  // namespace rux::conversations
