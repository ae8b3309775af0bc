// The billing tables in memory: the account's compare-and-set with its customer index,
// grants in id order, period totals replaced whole, and events committed only with a
// write that took effect. Events show through the pending e-mail each test event
// carries.
#include "core/store/billing_store.hpp"

#include <gtest/gtest.h>

#include "core/store/testing/store_cases.hpp"

namespace rux::store::memory {
namespace {

using billing::BillingAccount;

class BillingStoreTest : public ::testing::Test {
 protected:
  bool committed(const std::string& id) { return testing::email_committed(stores_, id); }
  static BillingAccount account(std::string org, std::uint64_t revision, std::optional<std::string> customer) {
    BillingAccount a;
    a.organisation_id = std::move(org);
    a.plan = billing::PlanId::Business;
    a.seats = 3;
    a.revision = revision;
    a.stripe_customer_id = std::move(customer);
    return a;
  }
  std::optional<std::string> customer_org(std::string_view customer) {
    return *stores_.billing->find_organisation_by_stripe_customer(customer);
  }

  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  Stores stores_ = Stores::in_memory(clock_, clock_);
  BillingStore& billing_ = *stores_.billing;
};

TEST_F(BillingStoreTest, AccountsAreWrittenOnlyOverTheExpectedRevision) {
  EXPECT_EQ(*billing_.get_billing_account("o1"), std::nullopt);
  const OutboxEvent stale = testing::mailed_event("e-stale");
  EXPECT_FALSE(*billing_.put_billing_account(account("o1", 1, "cus_A"), 3, std::span(&stale, 1)));
  EXPECT_EQ(*billing_.get_billing_account("o1"), std::nullopt);
  EXPECT_FALSE(committed("e-stale"));

  const OutboxEvent first = testing::mailed_event("e-1");
  EXPECT_TRUE(*billing_.put_billing_account(account("o1", 1, "cus_A"), 0, std::span(&first, 1)));
  EXPECT_TRUE(committed("e-1"));
  EXPECT_EQ(*billing_.get_billing_account("o1"), account("o1", 1, "cus_A"));

  // The store compares, the caller advances: a put over revision 0 no longer fits.
  EXPECT_FALSE(*billing_.put_billing_account(account("o1", 2, "cus_B"), 0, {}));
  EXPECT_TRUE(*billing_.put_billing_account(account("o1", 2, "cus_B"), 1, {}));
  EXPECT_EQ((*billing_.get_billing_account("o1"))->revision, 2u);
  EXPECT_EQ(customer_org("cus_A"), "o1");  // the index only grows
  EXPECT_EQ(customer_org("cus_B"), "o1");

  // A stored account of revision 0 is replaced by a put that expects 0.
  EXPECT_TRUE(*billing_.put_billing_account(account("o2", 0, "cus_B"), 0, {}));
  EXPECT_TRUE(*billing_.put_billing_account(account("o2", 0, std::nullopt), 0, {}));
  EXPECT_EQ(customer_org("cus_B"), "o2");  // the account written last
  EXPECT_EQ(customer_org("cus_none"), std::nullopt);
}

TEST_F(BillingStoreTest, LimitsGrantsAndPeriodTotals) {
  EXPECT_EQ(*billing_.get_spending_limit("o1"), std::nullopt);
  billing::SpendingLimitRecord limit;
  limit.organisation_id = "o1";
  limit.limit_ucr = 5;
  const OutboxEvent changed = testing::mailed_event("e-limit");
  ASSERT_TRUE(billing_.put_spending_limit(limit, std::span(&changed, 1)));
  EXPECT_TRUE(committed("e-limit"));
  limit.limit_ucr = 9;
  ASSERT_TRUE(billing_.put_spending_limit(limit, {}));
  EXPECT_EQ((*billing_.get_spending_limit("o1"))->limit_ucr, 9);

  EXPECT_TRUE(billing_.list_credit_grants("o1")->empty());
  for (const char* id : {"g9", "g10", "g9"}) {
    billing::CreditGrantRecord grant;
    grant.organisation_id = "o1";
    grant.id = id;
    grant.credits_ucr = static_cast<std::int64_t>(std::string_view(id).size());
    ASSERT_TRUE(billing_.put_credit_grant(grant, {}));
  }
  billing::CreditGrantRecord other;
  other.organisation_id = "o10";
  other.id = "g1";
  ASSERT_TRUE(billing_.put_credit_grant(other, {}));
  const auto grants = *billing_.list_credit_grants("o1");
  ASSERT_EQ(grants.size(), 2u);  // the repeated id replaced its grant
  EXPECT_EQ(grants[0].id, "g10");  // byte order
  EXPECT_EQ(grants[1].id, "g9");

  const Timestamp start{1'800'000'000, 1};
  billing::UsageTotal total;
  total.organisation_id = "o1";
  total.period_start = start;
  total.billable_ucr = 7;
  ASSERT_TRUE(billing_.put_usage_period(total));
  EXPECT_EQ(*billing_.get_usage_period("o1", Timestamp{1'800'000'000, 0}), std::nullopt);  // another nanosecond
  total.billable_ucr = 3;  // replaced, not added
  ASSERT_TRUE(billing_.put_usage_period(total));
  EXPECT_EQ((*billing_.get_usage_period("o1", start))->billable_ucr, 3);
  EXPECT_EQ(*billing_.get_usage_period("o2", start), std::nullopt);
  EXPECT_EQ(*billing_.get_principal_usage("o1", start, "service_identity", "si1"), std::nullopt);
}

}  // namespace
}  // namespace rux::store::memory
