#include "core/billing/price_readers.hpp"

#include <gtest/gtest.h>

#include "base/time_text.hpp"

namespace rux::billing {
namespace {

Timestamp at(std::string_view text) { return parse_rfc3339(text).value(); }

TEST(PriceReaders, PeakHoursOnWeekdaysOnly) {
  const ModelPricing* model = find_model_pricing(pricing(), "deepseek-v4-pro");
  ASSERT_TRUE(model && model->off_peak);
  const OffPeak& off_peak = *model->off_peak;  // [[1, 4], [6, 10]]
  const std::pair<std::string_view, bool> cases[] = {
      {"2026-11-17T03:59:00Z", true},   // Tuesday
      {"2026-11-17T04:00:00Z", false},  {"2026-11-17T06:00:00Z", true}, {"2026-11-17T10:00:00Z", false},
      {"2026-11-17T00:59:59Z", false},  {"2026-11-16T01:00:00Z", true},  // Monday
      {"2026-11-20T09:59:59Z", true},   // Friday
      {"2026-11-21T07:00:00Z", false},  // Saturday
      {"2026-11-22T02:00:00Z", false},  // Sunday
      {"1969-12-31T02:00:00Z", true},   // a Wednesday before the epoch
  };
  for (const auto& [when, peak] : cases) EXPECT_EQ(is_peak_hour(off_peak, at(when)), peak) << when;
}

TEST(PriceReaders, TheRateOfThePeriodsMonth) {
  FxTable fx;
  fx.rates = {{"2027-02", "0.9"}, {"2026-11", "0.86"}};
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"2027-01", "0.86"}, {"2027-02", "0.9"}, {"2027-05", "0.9"}, {"2026-10", "0.86"}, {"2026-11", "0.86"}};
  for (const auto& [month, rate] : cases) EXPECT_EQ(fx_rate_for(fx, month)->rate, rate) << month;
  EXPECT_EQ(fx_rate_for(FxTable{}, "2027-01"), nullptr);
}

TEST(PriceReaders, WhatABudgetBuysAndWhatASearchCosts) {
  const ComputePricing& compute = pricing().compute;
  const std::tuple<std::string_view, std::int64_t, std::int64_t> cases[] = {
      {"s", 1'000'000, 50},  // 0.02 credits a second
      {"l", 1'000'000, 2},   // 0.48 a second, truncated
      {"m", 1'000'000, 12},  // 0.08
      {"xl", 2'560'000, 1},
      {"gpu", 1'000'000, 50},  // unpriced: multiplier 1, one vCPU
      {"s", 0, 0},
      {"s", -5, 0},
  };
  for (const auto& [size, budget, seconds] : cases)
    EXPECT_EQ(compute_seconds_for_budget(compute, SizeName::parse(size), budget), seconds) << size << " " << budget;
  ComputePricing free_compute = compute;
  free_compute.credits_per_cpu_second = "0";
  EXPECT_EQ(compute_seconds_for_budget(free_compute, SizeName::parse("s"), 1'000'000), 0);

  EXPECT_EQ(web_search_cost_usd_micros(pricing().web_search, "staan"), 2'330);
  EXPECT_EQ(web_search_cost_usd_micros(pricing().web_search, "brave"), 5'000);
  EXPECT_EQ(web_search_cost_usd_micros(pricing().web_search, "Brave"), 0);
}

TEST(PriceReaders, EveryOfferedSandboxSizeMustBePriced) {
  const ComputePricing& compute = pricing().compute;
  const SizeName defaults[] = {SizeName::parse("s"), SizeName::parse("m"), SizeName::parse("l")};
  EXPECT_TRUE(check_sandbox_sizes_priced(compute, defaults));
  const SizeName offered[] = {SizeName::parse("s"), SizeName::parse("gpu-big")};
  EXPECT_EQ(check_sandbox_sizes_priced(compute, offered).error(),
            "the sandbox size gpu-big has no price in packages/pricing/pricing.json (compute.tiers), so its runs would "
            "cost no credits; price it or don't offer it");
}

}  // namespace
}  // namespace rux::billing
