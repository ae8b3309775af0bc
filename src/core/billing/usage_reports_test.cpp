// The usage reports over seeded aggregates (the billing jobs service's writes): the
// reported period and its days, the breakdown's sums, order and labels, the summary's
// derived figures, and a member's own view of a per-seat allowance.
#include "core/billing/usage_reports.hpp"

#include <gtest/gtest.h>

#include "core/agent/model/model_catalogue.hpp"
#include "core/billing/testing/billing_setup.hpp"
#include "core/store/billing_store.hpp"
#include "core/store/user_store.hpp"
#include "core/store/workspace_store.hpp"

namespace rux::billing {
namespace {

using testing::at;
using testing::BillingSetup;

constexpr std::int64_t kCredit = kUcrPerCredit;

UsageBreakdownEntry entry(std::string dimension, std::string key, std::string day, std::int64_t credits_ucr,
                          std::int64_t requests = 1) {
  return UsageBreakdownEntry{std::move(dimension), std::move(key), std::move(day), requests, 10, 20, credits_ucr, 5};
}

TEST(UsageReports, CreditsRoundToTwoDecimalsHalfAwayFromZero) {
  const std::pair<std::int64_t, double> cases[] = {
      {1'234'567, 1.23}, {5'000, 0.01}, {4'999, 0.0}, {-5'000, -0.01}, {500 * kCredit, 500.0}};
  for (const auto& [ucr, want] : cases) EXPECT_EQ(credits_of(ucr), want) << ucr;
}

TEST(UsageReports, PeriodDaysCoverWholeUtcDays) {
  const auto march = period_days({at("2026-03-01T00:00:00Z"), at("2026-04-01T00:00:00Z")});
  ASSERT_EQ(march.size(), 31u);
  EXPECT_EQ(march.front(), "2026-03-01");
  EXPECT_EQ(march.back(), "2026-03-31");
  const auto anchored = period_days({at("2026-03-15T10:00:00Z"), at("2026-04-15T10:00:00Z")});
  ASSERT_EQ(anchored.size(), 32u);
  EXPECT_EQ(anchored.back(), "2026-04-15");
  EXPECT_TRUE(period_days({at("2026-03-02T00:00:00Z"), at("2026-03-01T00:00:00Z")}).empty());
  EXPECT_EQ(period_days({at("2026-01-01T00:00:00Z"), at("2028-01-01T00:00:00Z")}).size(), 401u);
}

class UsageReportsTest : public ::testing::Test {
 protected:
  void seed(const UsageBreakdownEntry& e) { ASSERT_TRUE(setup.state.stores.billing->put_usage_breakdown("o1", e)); }
  void total(Timestamp start, Timestamp end, std::int64_t billable_ucr, std::int64_t requests = 0) {
    UsageTotal t;
    t.organisation_id = "o1";
    t.period_start = start;
    t.period_end = end;
    t.billable_ucr = billable_ucr;
    t.used_ucr = billable_ucr + kCredit;
    t.requests = requests;
    ASSERT_TRUE(setup.state.stores.billing->put_usage_period(t));
  }
  void business(std::int32_t seats) {
    BillingAccount account = default_billing_account("o1");
    account.plan = PlanId::Business;
    account.seats = seats;
    setup.put_account(account);
  }
  BillingSetup setup;  // 16 November 2026, billing on
};

TEST_F(UsageReportsTest, BreakdownSumsOrdersAndLabelsTheGroups) {
  // November: one key on two days and, in an anchored sense, nothing else counts.
  seed(entry("model", "claude-sonnet-5-5-eu", "2026-11-02", 1'000'000, 2));
  seed(entry("model", "claude-sonnet-5-5-eu", "2026-11-20", 234'567, 3));
  seed(entry("model", "web-search-brave", "2026-11-03", 1'230'000));
  seed(entry("model", "web-search-staan", "2026-11-03", 4'999));
  seed(entry("model", "web-search-other", "2026-11-03", 0));
  seed(entry("model", "gpt-image-1.5-eu", "2026-11-03", 9 * kCredit));
  seed(entry("model", "unknown-thing-eu", "2026-11-03", 0));
  seed(entry("workspace", "w1", "2026-11-03", 50 * kCredit));       // another dimension
  seed(entry("model", "claude-sonnet-5-5", "2026-10-31", kCredit));  // before the period
  seed(entry("model", "claude-sonnet-5-5", "2026-12-01", kCredit));  // after it

  auto got = usage_breakdown(setup.state, "o1", UsagePeriodSelector::Current, UsageDimension::Model);
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(got->period.start, at("2026-11-01T00:00:00Z"));
  std::vector<std::tuple<std::string, std::string, bool, double, std::int64_t>> rows;
  for (const auto& r : got->rows) rows.emplace_back(r.key, r.label, r.eu, r.credits, r.requests);
  const std::string sonnet(catalogue_model_names("claude-sonnet-5-5")->display_name);
  const decltype(rows) want{
      {"gpt-image-1.5-eu", "GPT Image 1.5 (EU)", true, 9.0, 1},
      // 1.23 each: equal rounded credits keep key order, whatever the exact amounts.
      {"claude-sonnet-5-5-eu", sonnet, true, 1.23, 5},
      {"web-search-brave", "Web search (Brave Search)", false, 1.23, 1},
      {"unknown-thing-eu", "unknown-thing", true, 0.0, 1},
      {"web-search-other", "Web search (other)", false, 0.0, 1},
      {"web-search-staan", "Web search (Staan)", false, 0.0, 1},
  };
  EXPECT_EQ(rows, want);
}

TEST_F(UsageReportsTest, SpaceAndPersonLabelsFallBackToTheirIds) {
  WorkspaceRecord space;
  space.organisation_id = "o1";
  space.id = "w-eu";
  space.name = "Research";
  ASSERT_TRUE(setup.state.stores.workspaces->create_workspace(space, {}, {}));
  UserRecord ana;
  ana.organisation_id = "o1";
  ana.id = "u-ana";
  ana.display_name = "Ana";
  ana.email = "ana@example.com";
  ASSERT_TRUE(setup.state.stores.users->create_user(ana, {}));
  for (const char* key : {"w-eu", "w-purged"}) seed(entry("workspace", key, "2026-11-05", kCredit));
  for (const char* key : {"user:u-ana", "user:u-gone", "service_identity:si-1"})
    seed(entry("principal", key, "2026-11-05", kCredit));

  auto spaces = usage_breakdown(setup.state, "o1", UsagePeriodSelector::Current, UsageDimension::Workspace);
  ASSERT_TRUE(spaces);
  ASSERT_EQ(spaces->rows.size(), 2u);
  EXPECT_EQ(spaces->rows[0].label, "Research");
  EXPECT_FALSE(spaces->rows[0].eu);  // only models have EU variants
  EXPECT_EQ(spaces->rows[1].label, "w-purged");

  auto people = usage_timeseries(setup.state, "o1", UsagePeriodSelector::Current, UsageDimension::Person);
  ASSERT_TRUE(people);
  ASSERT_EQ(people->series.size(), 3u);
  EXPECT_EQ(people->series[0].label, "si-1");
  EXPECT_EQ(people->series[1].label, "Ana");
  EXPECT_EQ(people->series[2].label, "u-gone");
  ASSERT_EQ(people->days.size(), 30u);
  EXPECT_EQ(people->series[1].credits[4], 1.0);
  EXPECT_EQ(people->series[1].credits[5], 0.0);
}

TEST_F(UsageReportsTest, TimeseriesAddsEntriesOfOneDay) {
  seed(entry("model", "m", "2026-11-01", 600'000));
  seed(entry("principal", "m", "2026-11-01", 9 * kCredit));
  ASSERT_TRUE(setup.state.stores.billing->put_usage_breakdown("o1", entry("model", "n", "2026-11-30", 5'000)));
  auto got = usage_timeseries(setup.state, "o1", UsagePeriodSelector::Current, UsageDimension::Model);
  ASSERT_TRUE(got);
  ASSERT_EQ(got->series.size(), 2u);
  EXPECT_EQ(got->days.front(), "2026-11-01");
  EXPECT_EQ(got->series[0].credits.front(), 0.6);
  EXPECT_EQ(got->series[1].credits.back(), 0.01);
  EXPECT_EQ(got->series[1].credits.front(), 0.0);
}

TEST_F(UsageReportsTest, SummaryDerivesOveragePercentAndProjection) {
  business(1);  // 1,500 credits, overage allowed
  setup.set_spending_limit("o1", 50 * kCredit);
  const Timestamp start = at("2026-11-01T00:00:00Z");
  const Timestamp end = at("2026-12-01T00:00:00Z");
  total(start, end, 1'800 * kCredit, 42);
  setup.clock->set(at("2026-11-16T00:00:00Z"));  // half the period

  auto s = usage_summary(setup.state, "o1", UsagePeriodSelector::Current);
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_TRUE(s->enforced);
  EXPECT_EQ(s->allowance_credits, 1'500.0);
  EXPECT_EQ(s->billable_credits, 1'800.0);
  EXPECT_EQ(s->used_credits, 1'801.0);
  EXPECT_EQ(s->overage_credits, 50.0);  // capped at the spending limit
  EXPECT_EQ(s->spending_limit_credits, 50.0);
  EXPECT_EQ(s->percent, 120.0);
  EXPECT_EQ(s->projected_credits, 3'600.0);
  EXPECT_EQ(s->requests, 42);

  // One second in: elapsed counts as 1, so the projection is billable x length.
  total(start, end, 1'000, 1);
  setup.clock->set(at("2026-11-01T00:00:01Z"));
  s = usage_summary(setup.state, "o1", UsagePeriodSelector::Current);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->projected_credits, credits_of(1'000LL * 30 * 86'400));
  EXPECT_EQ(s->overage_credits, 0.0);
}

TEST_F(UsageReportsTest, ThePreviousPeriodIsTheStoredOneOrTheComputedOne) {
  const Timestamp current = at("2026-11-01T00:00:00Z");
  // No stored total: the whole previous calendar month.
  auto computed = resolve_usage_period(setup.state, "o1", UsagePeriodSelector::Previous);
  ASSERT_TRUE(computed);
  EXPECT_EQ(computed->period, (BillingPeriod{at("2026-10-01T00:00:00Z"), current}));

  // A stored total that ended four days before the current start is a gap: computed.
  total(at("2026-09-20T00:00:00Z"), at("2026-10-28T00:00:00Z"), 0);
  EXPECT_EQ(resolve_usage_period(setup.state, "o1", UsagePeriodSelector::Previous)->period.start,
            at("2026-10-01T00:00:00Z"));
  // One that ended on the current start is reported as it is.
  total(at("2026-10-05T00:00:00Z"), current, 7 * kCredit);
  auto stored = resolve_usage_period(setup.state, "o1", UsagePeriodSelector::Previous);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->period, (BillingPeriod{at("2026-10-05T00:00:00Z"), current}));
  EXPECT_EQ(usage_summary(setup.state, "o1", UsagePeriodSelector::Previous)->billable_credits, 7.0);
  EXPECT_EQ(resolve_usage_period(setup.state, "o1", UsagePeriodSelector::Current)->period.start, current);
}

TEST_F(UsageReportsTest, AMembersOwnUsage) {
  business(12);
  ASSERT_TRUE(setup.state.stores.billing->put_credit_grant(
      BillingSetup::grant("o1", "g1", 100 * kCredit, at("2026-10-01T00:00:00Z"), at("2027-01-01T00:00:00Z")), {}));
  auto mine = my_usage(setup.state, "o1", "u1");
  ASSERT_TRUE(mine) << mine.error().message;
  EXPECT_EQ(mine->allowance_credits, 1508.33);
  EXPECT_EQ(mine->bonus_credits, 8.33);
  EXPECT_EQ(mine->allowance_scope, AllowanceScope::Seat);
  EXPECT_EQ(mine->used_credits, 0.0);
  EXPECT_EQ(mine->bonus_ends_at, at("2027-01-01T00:00:00Z"));
  EXPECT_TRUE(mine->allowance_enforced);
  EXPECT_FALSE(mine->paused);

  // The pause follows the organisation's usage: at allowance + limit exactly, paused.
  const std::int64_t allowance = 18'100 * kCredit;
  setup.use("o1", allowance - 1);
  EXPECT_FALSE(my_usage(setup.state, "o1", "u1")->paused);
  setup.use("o1", allowance);
  EXPECT_TRUE(my_usage(setup.state, "o1", "u1")->paused);

  setup.config->billing_enabled = false;
  mine = my_usage(setup.state, "o1", "u1");
  EXPECT_FALSE(mine->paused);
  EXPECT_FALSE(mine->allowance_enforced);
}

TEST_F(UsageReportsTest, AFreeOrganisationsOwnUsageIsTheWholeAllowance) {
  auto mine = my_usage(setup.state, "o1", "u1");
  ASSERT_TRUE(mine);
  EXPECT_EQ(mine->allowance_scope, AllowanceScope::Organisation);
  EXPECT_EQ(mine->allowance_credits, 500.0);
  EXPECT_EQ(mine->bonus_ends_at, std::nullopt);
  BillingAccount restricted = default_billing_account("o1");
  restricted.status = BillingStatus::Restricted;
  setup.put_account(restricted);
  EXPECT_TRUE(my_usage(setup.state, "o1", "u1")->paused);  // no usage at all
}

}  // namespace
}  // namespace rux::billing
