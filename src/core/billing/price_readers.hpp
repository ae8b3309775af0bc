// How the system reads prices out of the loaded pricing table beyond the plans: the
// peak hours of a model's off-peak step, the exchange rate of a period, what a budget
// buys on a compute size, what one web search costs, and the start-up's check that every
// offered sandbox size is priced. Each parses the few prices it needs when it needs them.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/size_name.hpp"
#include "base/time.hpp"
#include "core/billing/pricing.hpp"

namespace rux::billing {

// True on Monday to Friday when the UTC hour lies in one of the windows [start, end);
// Saturday and Sunday are off-peak all day.
[[nodiscard]] bool is_peak_hour(const OffPeak& off_peak, Timestamp moment);

// The rate with the greatest `from_month` not later than `period_month` ("%Y-%m" of the
// month the usage's billing period starts in; texts compared byte by byte), or the
// earliest rate when every rate is later. None only for an empty list.
[[nodiscard]] const FxRate* fx_rate_for(const FxTable& fx, std::string_view period_month);

// The whole seconds `budget_ucr` buys on `size`: credits_per_cpu_second x multiplier
// (in millionths, / 1,000,000), x vcpu, and the budget divided by that, every quotient
// truncated. A size without a rate counts as multiplier 1 and one vCPU; a budget or
// a per-second price of zero or less buys 0 seconds.
[[nodiscard]] std::int64_t compute_seconds_for_budget(const ComputePricing& compute, const SizeName& size,
                                                      std::int64_t budget_ucr);

// The provider's cost of one search in micro-dollars (usd_per_thousand / 1,000,
// truncated); 0 when the provider has no entry.
[[nodiscard]] std::int64_t web_search_cost_usd_micros(const WebSearchPricing& web_search, std::string_view provider);

// The start-up's check of the installation's sandbox sizes: nothing when each has a
// rate, else "the sandbox size <size> has no price in packages/pricing/pricing.json
// (compute.tiers), so its runs would cost no credits; price it or don't offer it".
[[nodiscard]] std::expected<void, std::string> check_sandbox_sizes_priced(const ComputePricing& compute,
                                                                         std::span<const SizeName> offered);

}  // namespace rux::billing
