// Pricing a model call: the worked figures of the compiled-in table, the exact rounding,
// how a usage object splits into groups, and what price_turn_usage stores.
#include "core/billing/turn_pricing.hpp"

#include <gtest/gtest.h>

#include <limits>

#include <boost/json/parse.hpp>

#include "core/billing/testing/billing_setup.hpp"
#include "core/store/billing_store.hpp"
#include "core/store/outbox_store.hpp"
#include "proto/event_envelope.hpp"
#include "proto/event_messages.hpp"

namespace rux::billing {
namespace {

using testing::at;
using testing::BillingSetup;

boost::json::object usage(std::string_view json) { return boost::json::parse(json).as_object(); }

ModelUsageGroup group(std::string model, std::vector<TokenUsage> calls, Timestamp when) {
  ModelUsageGroup g{std::move(model), std::move(calls), {}, when};
  for (const TokenUsage& c : g.calls) {
    g.sums.input_tokens += c.input_tokens;
    g.sums.output_tokens += c.output_tokens;
    g.sums.cache_read_tokens += c.cache_read_tokens;
    g.sums.cache_write_5m_tokens += c.cache_write_5m_tokens;
    g.sums.cache_write_1h_tokens += c.cache_write_1h_tokens;
  }
  return g;
}

TEST(TurnPricing, TheWorkedFiguresOfTheCompiledTable) {
  const Timestamp tuesday = at("2026-11-17T02:30:00Z");
  struct Case {
    const char* name;
    ModelUsageGroup group;
    std::int64_t cost;
    std::int64_t credits;
    const char* version_suffix;
  };
  const Case cases[] = {
      {"sonnet, one call", group("claude-sonnet-5-5", {{1000, 500, 2000, 0, 0}}, tuesday), 7'400, 636'400, ""},
      // 100,000 input-side tokens is not above the threshold; 100,001 is.
      {"haiku, the second call long-context",
       group("claude-haiku-5-5", {{100'000, 1000, 0, 0, 0}, {90'000, 1000, 10'001, 0, 0}}, tuesday), 58'500,
       5'031'004, ""},
      {"deepseek at peak", group("deepseek-v4-pro", {{10'000, 2000, 0, 0, 0}}, tuesday), 21'120, 1'816'320, ""},
      {"deepseek off-peak", group("deepseek-v4-pro", {{10'000, 2000, 0, 0, 0}}, at("2026-11-17T04:30:00Z")), 10'560,
       908'160, "/off-peak"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const GroupPrice price = price_group(pricing(), c.group, "2026-11");
    EXPECT_EQ(price.cost_usd_micros, c.cost);
    EXPECT_EQ(price.credits_ucr, c.credits);
    EXPECT_EQ(price.fx_month, "2026-11");
    const ModelPricing* entry = find_model_pricing(pricing(), c.group.model);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(price.price_version, entry->price_version + c.version_suffix);
    EXPECT_EQ(price.provider, entry->provider);
  }
  EXPECT_EQ(find_model_pricing(pricing(), "deepseek-v4-pro")->price_version + "/off-peak",
            "deepseek-2026-11-26/off-peak");
}

TEST(TurnPricing, RoundingIsExactWithTiesToEven) {
  struct Case {
    __int128 n;
    std::int64_t want;
  };
  const Case cases[] = {{2'500'000, 2},  {3'500'000, 4},   {2'500'001, 3}, {2'499'999, 2},
                        {-2'500'000, -2}, {-3'500'000, -4}, {0, 0},         {999'999, 1}};
  for (const Case& c : cases) EXPECT_EQ(divide_round_half_even(c.n, 1'000'000), c.want);
  // Past the 64-bit range the result holds at the bound instead of wrapping.
  const __int128 huge = static_cast<__int128>(std::numeric_limits<std::int64_t>::max()) * 4'000'000;
  EXPECT_EQ(divide_round_half_even(huge, 1'000'000), std::numeric_limits<std::int64_t>::max());
}

TEST(TurnPricing, HugeCountsAreOverPricedNeverWrapped) {
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  const GroupPrice price =
      price_group(pricing(), group("claude-sonnet-5-5", {{max, max, max, max, max}}, at("2026-11-17T12:00:00Z")), "2026-11");
  EXPECT_EQ(price.cost_usd_micros, std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(price.credits_ucr, std::numeric_limits<std::int64_t>::max());

  // Sums of a group hold at the bound.
  const auto groups = turn_usage_iterations(
      usage(R"({"iterations":[{"input_tokens":18446744073709551615},{"input_tokens":5}]})"), Timestamp{}, "m");
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].sums.input_tokens, max);
}

TEST(TurnPricing, UsageObjectsSplitIntoGroups) {
  const Timestamp t = at("2026-11-17T12:00:00Z");
  {
    auto groups = turn_usage_iterations(
        usage(R"({"input_tokens":999,"iterations":[{"model":"a","input_tokens":1},{"model":"b","output_tokens":2},
                  {"model":"a","input_tokens":3},{"output_tokens":4},{"model":7,"output_tokens":5},"x"]})"),
        t, "dflt");
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].model, "a");
    EXPECT_EQ(groups[0].calls.size(), 2u);
    EXPECT_EQ(groups[0].sums.input_tokens, 4u);
    EXPECT_EQ(groups[1].model, "b");
    EXPECT_EQ(groups[2].model, "dflt");  // no model, a non-text model and a non-object
    EXPECT_EQ(groups[2].calls.size(), 3u);
    EXPECT_EQ(groups[2].sums.output_tokens, 9u);
    EXPECT_EQ(groups[2].call_time, t);
  }
  // Empty iterations: the top level counts; all-zero: no group.
  EXPECT_EQ(turn_usage_iterations(usage(R"({"input_tokens":5,"iterations":[]})"), t, "m")[0].sums.input_tokens, 5u);
  EXPECT_TRUE(turn_usage_iterations(usage(R"({"input_tokens":0})"), t, "m").empty());
  EXPECT_TRUE(turn_usage_iterations(usage(R"({"iterations":[{"model":"a"}]})"), t, "m").empty());

  struct Case {
    const char* json;
    TokenUsage want;
  };
  const Case cases[] = {
      {R"({"input_tokens":12.0,"output_tokens":"12","cache_read_input_tokens":-3})", {}},
      {R"({"cache_creation_input_tokens":100,"cache_creation":{"ephemeral_1h_input_tokens":150}})", {0, 0, 0, 0, 150}},
      {R"({"cache_creation_input_tokens":100,"cache_creation":{"ephemeral_1h_input_tokens":40}})", {0, 0, 0, 60, 40}},
      {R"({"cache_creation_input_tokens":100,"cache_creation":[40]})", {0, 0, 0, 100, 0}},
      {R"({"input_tokens":1,"output_tokens":2,"cache_read_input_tokens":3})", {1, 2, 3, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(token_usage_of(usage(c.json)), c.want) << c.json;
}

TEST(TurnPricing, ExchangeRateFollowsThePeriodMonth) {
  Pricing table = pricing();
  table.fx.rates = {{"2027-01", "0.5"}, {"2026-11", "1"}};
  const auto g = group("claude-sonnet-5-5", {{1000, 500, 2000, 0, 0}}, at("2026-11-17T12:00:00Z"));
  EXPECT_EQ(price_group(table, g, "2026-10").fx_month, "2026-11");  // every rate later: the earliest
  EXPECT_EQ(price_group(table, g, "2026-12").fx_month, "2026-11");
  EXPECT_EQ(price_group(table, g, "2027-03").fx_month, "2027-01");
  EXPECT_EQ(price_group(table, g, "2027-03").credits_ucr, 370'000);
  table.fx.rates = {{"2026-11", "not a rate"}};
  EXPECT_EQ(price_group(table, g, "2026-11").credits_ucr, 740'000);  // counts as 1.000000
}

class PriceTurnUsageTest : public ::testing::Test {
 protected:
  UsageContext context(std::string_view run = "run-1", std::uint64_t seq = 3) {
    return UsageContext{.organisation_id = "org-1", .source = "agent_turn", .run_id = run, .principal_id = "u-1",
                        .principal_type = "user", .status = "ok", .call_seq = seq, .workspace_id = "ws-1",
                        .conversation_id = "c-1"};
  }
  std::vector<UsageRecord> records() {
    return setup.state.stores.billing->list_usage_records("org-1", "2026-11-16").value();
  }
  std::vector<events::UsageRecorded> recorded_events() {
    std::vector<events::UsageRecorded> out;
    for (std::int32_t shard = 0; shard < 16; ++shard) {
      auto page = setup.state.stores.outbox->list_unpublished_outbox(shard, Timestamp{1LL << 40, 0}, std::nullopt, 100);
      for (const OutboxEvent& e : page->items) {
        auto envelope = events::EventEnvelope::decode(e.payload);
        if (const auto* u = envelope->payload.get<events::UsageRecorded>()) out.push_back(*u);
      }
    }
    return out;
  }
  BillingSetup setup;
};

TEST_F(PriceTurnUsageTest, RecordsOneRecordAndEventPerModel) {
  const Timestamp t = at("2026-11-17T02:30:00Z");
  const std::vector<ModelUsageGroup> groups = {group("claude-sonnet-5-5", {{1000, 500, 2000, 0, 0}}, t),
                                               group("no-such-model", {{10, 20, 0, 5, 5}}, t)};
  auto billable = price_turn_usage(setup.state, context(), groups, false);
  ASSERT_TRUE(billable) << billable.error().message;
  EXPECT_EQ(*billable, 636'400);  // billing on: the priced model counts, the unpriced adds 0

  const auto stored = records();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].usage_id, "run-1:3:0");
  EXPECT_EQ(stored[0].credits_ucr, 636'400);
  EXPECT_EQ(stored[0].cost_usd_micros, 7'400);
  EXPECT_TRUE(stored[0].billable);
  EXPECT_EQ(stored[0].period_start, at("2026-11-01T00:00:00Z"));
  EXPECT_EQ(stored[0].occurred_at, at("2026-11-16T12:00:00Z"));
  EXPECT_EQ(stored[1].usage_id, "run-1:3:1");
  EXPECT_EQ(stored[1].price_version, "unpriced");
  EXPECT_EQ(stored[1].provider, "");
  EXPECT_EQ(stored[1].credits_ucr, 0);
  EXPECT_EQ(stored[1].cache_write_tokens, 10);

  const auto events = recorded_events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].usage_id, "run-1:3:0");
  EXPECT_EQ(events[0].billed_by, "rux");
  EXPECT_EQ(events[0].kind, "");
  EXPECT_EQ(events[0].workspace_id, "ws-1");
  EXPECT_EQ(events[1].price_version, "unpriced");

  // The same call priced again on the same day replaces its records.
  ASSERT_TRUE(price_turn_usage(setup.state, context(), groups, false));
  EXPECT_EQ(records().size(), 2u);
}

TEST_F(PriceTurnUsageTest, NotBillableWhenBillingIsOffOrTheProviderBills) {
  const std::vector<ModelUsageGroup> one = {group("claude-sonnet-5-5", {{1000, 500, 2000, 0, 0}}, Timestamp{})};
  auto by_provider = price_turn_usage(setup.state, context("run-p", 0), one, true);
  ASSERT_TRUE(by_provider);
  EXPECT_EQ(*by_provider, 0);

  setup.config->billing_enabled = false;
  auto off = price_turn_usage(setup.state, context("run-off", 1), one, false);
  ASSERT_TRUE(off);
  EXPECT_EQ(*off, 0);

  const auto stored = records();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].usage_id, "run-off:1");  // one group: no position suffix
  EXPECT_FALSE(stored[0].billable);
  EXPECT_EQ(stored[0].credits_ucr, 636'400);
  EXPECT_EQ(stored[1].usage_id, "run-p:0");
  EXPECT_EQ(stored[1].cost_usd_micros, 0);
  EXPECT_EQ(stored[1].credits_ucr, 636'400);
  EXPECT_FALSE(stored[1].billable);
  EXPECT_TRUE(stored[1].billed_by_provider);
  const auto events = recorded_events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].billed_by, "provider");
}

TEST_F(PriceTurnUsageTest, NoGroupsReadsAndWritesNothing) {
  setup.state.stores.billing = nullptr;  // any read would crash
  auto none = price_turn_usage(setup.state, context(), {}, false);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, 0);
}

TEST_F(PriceTurnUsageTest, AnAnchoredPeriodChoosesTheRateAndPeriodStart) {
  BillingAccount account;
  account.organisation_id = "org-1";
  account.plan = PlanId::Business;
  account.period_anchor = at("2026-10-20T00:00:00Z");
  setup.put_account(account);
  setup.clock->set(at("2026-11-05T09:00:00Z"));
  ASSERT_TRUE(price_turn_usage(setup.state, context(), std::vector{group("claude-sonnet-5-5", {{1, 0, 0, 0, 0}}, Timestamp{})}, false));
  const auto stored = setup.state.stores.billing->list_usage_records("org-1", "2026-11-05").value();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].period_start, at("2026-10-20T00:00:00Z"));
  EXPECT_EQ(stored[0].fx_month, "2026-11");  // the only rate, though the period month is 2026-10
}

}  // namespace
}  // namespace rux::billing
