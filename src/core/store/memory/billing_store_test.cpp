// The billing tables in memory: the account's compare-and-set with its customer index,
// grants in id order, period totals replaced whole, and events committed only with a
// write that took effect. Events show through the pending e-mail each test event
// carries.
#include "core/store/billing_store.hpp"

#include <gtest/gtest.h>

#include "base/time_text.hpp"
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

TEST_F(BillingStoreTest, UsageRecordsTotalsAndBreakdowns) {
  // Records are filed by organisation and UTC day; an id repeated that day replaces.
  const auto record = [](std::string org, std::string id, const char* when, std::int64_t credits) {
    billing::UsageRecord r;
    r.organisation_id = std::move(org);
    r.usage_id = std::move(id);
    r.occurred_at = parse_rfc3339(when).value();
    r.credits_ucr = credits;
    return r;
  };
  const OutboxEvent recorded = testing::mailed_event("e-usage");
  const std::vector<billing::UsageRecord> first{record("o1", "r:1", "2026-11-16T23:59:59.999Z", 1),
                                                record("o1", "r:1", "2026-11-17T00:00:00Z", 2),
                                                record("o2", "r:1", "2026-11-16T10:00:00Z", 3)};
  ASSERT_TRUE(billing_.put_usage_records(first, std::span(&recorded, 1)));
  EXPECT_TRUE(committed("e-usage"));
  ASSERT_TRUE(billing_.put_usage_records(std::vector{record("o1", "r:1", "2026-11-16T08:00:00Z", 9)}, {}));
  const auto day = *billing_.list_usage_records("o1", "2026-11-16");
  ASSERT_EQ(day.size(), 1u);
  EXPECT_EQ(day[0].credits_ucr, 9);
  EXPECT_EQ(billing_.list_usage_records("o1", "2026-11-17")->size(), 1u);

  // Totals newest first, at most the limit, only the organisation's own.
  for (std::int64_t month : {1, 3, 2, 4}) {
    billing::UsageTotal t;
    t.organisation_id = "o1";
    t.period_start = Timestamp{month * 1'000, 0};
    ASSERT_TRUE(billing_.put_usage_period(t));
  }
  billing::UsageTotal other;
  other.organisation_id = "o1x";
  other.period_start = Timestamp{9'000, 0};
  ASSERT_TRUE(billing_.put_usage_period(other));
  std::vector<std::int64_t> starts;
  const auto totals = billing_.list_usage_totals("o1", 3);
  ASSERT_TRUE(totals);
  for (const auto& t : *totals) starts.push_back(t.period_start.seconds);
  EXPECT_EQ(starts, (std::vector<std::int64_t>{4'000, 3'000, 2'000}));

  // Breakdown entries by the month of their day.
  for (const char* d : {"2026-11-30", "2026-12-01", "2026-11-01"})
    ASSERT_TRUE(billing_.put_usage_breakdown("o1", billing::UsageBreakdownEntry{"model", "m", d, 1, 0, 0, 0, 0}));
  ASSERT_TRUE(billing_.put_usage_breakdown("o2", billing::UsageBreakdownEntry{"model", "m", "2026-11-02", 1, 0, 0, 0, 0}));
  std::vector<std::string> days;
  const auto november = billing_.list_usage_breakdown("o1", "2026-11");
  ASSERT_TRUE(november);
  for (const auto& e : *november) days.push_back(e.day);
  EXPECT_EQ(days, (std::vector<std::string>{"2026-11-01", "2026-11-30"}));
  EXPECT_TRUE(billing_.list_usage_breakdown("o1", "2026-1")->empty());
}

}  // namespace
}  // namespace rux::store::memory
