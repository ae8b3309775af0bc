#include "core/billing/plan_checks.hpp"

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include "base/time_text.hpp"
#include "core/billing/testing/billing_setup.hpp"

namespace rux::billing {
namespace {

using testing::at;
using testing::BillingSetup;

BillingAccount account(PlanId plan) {
  BillingAccount a = default_billing_account("o1");
  a.plan = plan;
  return a;
}

struct Probe {
  bool rate_ok = true;
  CollectionCounts counts;
  int rate_asks = 0;
  int count_asks = 0;
  RecordWriteProbe probe() {
    return RecordWriteProbe{[this] {
                              ++rate_asks;
                              return rate_ok;
                            },
                            [this]() -> Result<CollectionCounts> {
                              ++count_asks;
                              return counts;
                            }};
  }
};

const RecordWriteTarget kTarget{"o1", "w1", "tasks", std::nullopt};

TEST(RecordLimits, ARecordTooLargeIsRefusedBeforeAnythingIsAsked) {
  BillingSetup setup;
  Probe p;
  EXPECT_TRUE(check_record_limits(setup.state, kTarget, std::string(65'536, 'x'), true, p.probe()));

  p = Probe{};
  auto refused = check_record_limits(setup.state, kTarget, std::string(65'537, 'x'), true, p.probe());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().status, 422);
  EXPECT_EQ(refused.error().code, "validation_failed");
  EXPECT_EQ(refused.error().field, "fields");
  EXPECT_EQ(refused.error().reason, "record_too_large");
  EXPECT_EQ(refused.error().message, "a record is at most 64 KB as stored");
  EXPECT_EQ(boost::json::serialize(*refused.error().details), R"({"max":65536})");
  EXPECT_EQ(p.rate_asks, 0);
  EXPECT_EQ(p.count_asks, 0);

  p = Probe{};
  p.rate_ok = false;
  auto limited = check_record_limits(setup.state, kTarget, "{}", true, p.probe());
  ASSERT_FALSE(limited);
  EXPECT_EQ(limited.error().status, 429);
  EXPECT_EQ(limited.error().code, "rate_limited");
  EXPECT_EQ(p.count_asks, 0);
}

TEST(RecordLimits, CountsAndBytesByTheEffectivePlan) {
  struct Case {
    const char* what;
    bool billing_on;
    PlanId plan;
    std::optional<std::uint64_t> own_limit;
    CollectionCounts counts;
    std::size_t record_bytes;
    bool adds;
    bool accepted;
  };
  const Case cases[] = {
      {"free: the 1,000th record", true, PlanId::Free, std::nullopt, {999, 0}, 10, true, true},
      {"free: the 1,001st record", true, PlanId::Free, std::nullopt, {1'000, 0}, 10, true, false},
      {"free, an update in a full collection", true, PlanId::Free, std::nullopt, {1'000, 0}, 10, false, true},
      {"billing off: the Enterprise row", false, PlanId::Free, std::nullopt, {49'999, 0}, 10, true, true},
      {"billing off: 50,000 is full", false, PlanId::Free, std::nullopt, {50'000, 0}, 10, true, false},
      {"the definition's own limit", true, PlanId::Business, 200, {200, 0}, 10, true, false},
      {"the definition's limit above the plan's", true, PlanId::Free, 5'000, {1'000, 0}, 10, true, false},
      {"business bytes: over the limit", true, PlanId::Business, std::nullopt, {20, 524'250'000}, 40'000, true, false},
      {"business bytes: exactly the limit", true, PlanId::Business, std::nullopt, {20, 524'250'000}, 38'000, true, true},
      {"bytes that would overflow", true, PlanId::Enterprise, std::nullopt, {1, UINT64_MAX}, 2, true, false},
  };
  for (const Case& c : cases) {
    BillingSetup setup(c.billing_on);
    setup.put_account(account(c.plan));
    RecordWriteTarget target = kTarget;
    target.own_record_limit = c.own_limit;
    Probe p;
    p.counts = c.counts;
    auto checked = check_record_limits(setup.state, target, std::string(c.record_bytes, 'x'), c.adds, p.probe());
    EXPECT_EQ(checked.has_value(), c.accepted) << c.what;
    if (!checked) {
      EXPECT_EQ(checked.error().status, 409) << c.what;
      EXPECT_EQ(checked.error().code, "collection_full") << c.what;
      EXPECT_EQ(checked.error().message,
                "the collection holds as many records as it may; delete some or raise its limit");
    }
    if (!c.adds) {
      EXPECT_EQ(p.count_asks, 0) << c.what;
    }
  }
}

TEST(PlanChecks, HistoryTriggersAndChat) {
  BillingSetup setup;
  setup.put_account(account(PlanId::Business));
  BillingAccount thirty = account(PlanId::Free);  // 30 days of history
  setup.put_account(thirty);
  auto limits = workflow_plan_limits(setup.state, "o1", at("2026-01-31T12:00:00Z"));
  ASSERT_TRUE(limits);
  EXPECT_EQ(format_rfc3339(limits->history_until), "2026-03-02T12:00:00Z");

  EXPECT_FALSE(trigger_plan_check(setup.state, "o1")->allowed);
  EXPECT_FALSE(*chat_integrations_allowed(setup.state, "o1"));
  setup.put_account(account(PlanId::Business));
  EXPECT_TRUE(trigger_plan_check(setup.state, "o1")->allowed);
  EXPECT_TRUE(*chat_integrations_allowed(setup.state, "o1"));

  BillingSetup off(/*billing_on=*/false);
  const auto check = trigger_plan_check(off.state, "o1");
  ASSERT_TRUE(check);
  EXPECT_TRUE(check->allowed);
  EXPECT_FALSE(check->enforced);
  EXPECT_FALSE(check->workflow_inbound_triggers);
  EXPECT_TRUE(*chat_integrations_allowed(off.state, "o1"));
  // The history length follows the plan even with billing off.
  EXPECT_EQ(format_rfc3339(workflow_plan_limits(off.state, "o1", at("2026-01-31T12:00:00Z"))->history_until),
            "2026-03-02T12:00:00Z");
}

TEST(PlanChecks, CodeExecutionLimits) {
  const std::vector<SizeName> available = {SizeName::parse("xl"), SizeName::parse("m"), SizeName::parse("s"),
                                           SizeName::parse("gpu")};
  const InstallationSandboxLimits installation{.sessions = 40, .runs = 60, .apps = 20};
  auto names = [](const std::vector<SizeName>& sizes) {
    std::string out;
    for (const SizeName& s : sizes) out += std::string(s.as_str()) + " ";
    return out;
  };
  struct Case {
    bool billing_on;
    PlanId plan;
    std::string_view tiers;
    std::uint32_t sessions, runs, apps;
  };
  const Case cases[] = {
      {true, PlanId::Free, "s ", 0, 1, 0},
      {true, PlanId::Business, "m s ", 5, 10, 5},
      {true, PlanId::Enterprise, "xl m s ", 40, 60, 20},
      {false, PlanId::Free, "xl m s gpu ", 40, 60, 20},
  };
  for (const Case& c : cases) {
    BillingSetup setup(c.billing_on);
    setup.put_account(account(c.plan));
    auto limits = code_execution_limits(setup.state, "o1", available, installation);
    ASSERT_TRUE(limits);
    EXPECT_EQ(names(limits->tiers), c.tiers) << enum_text(c.plan);
    EXPECT_EQ(limits->sessions, c.sessions) << enum_text(c.plan);
    EXPECT_EQ(limits->runs, c.runs) << enum_text(c.plan);
    EXPECT_EQ(limits->apps, c.apps) << enum_text(c.plan);
  }
}

}  // namespace
}  // namespace rux::billing
