#include "core/billing/price_readers.hpp"

#include <limits>

#include "core/billing/calendar.hpp"

namespace rux::billing {

bool is_peak_hour(const OffPeak& off_peak, Timestamp moment) {
  const std::int64_t day = epoch_day_of(moment);
  // 1970-01-01 was a Thursday: 0 is Monday .. 6 is Sunday.
  const std::int64_t weekday = ((day + 3) % 7 + 7) % 7;
  if (weekday >= 5) return false;
  const auto hour = static_cast<std::uint32_t>(second_of_day(moment) / 3600);
  for (const PeakWindow& w : off_peak.peak_weekday_hours_utc)
    if (w.start <= hour && hour < w.end) return true;
  return false;
}

const FxRate* fx_rate_for(const FxTable& fx, std::string_view period_month) {
  const FxRate* best = nullptr;
  const FxRate* earliest = nullptr;
  for (const FxRate& rate : fx.rates) {
    if (earliest == nullptr || rate.from_month < earliest->from_month) earliest = &rate;
    if (rate.from_month <= period_month && (best == nullptr || rate.from_month > best->from_month)) best = &rate;
  }
  return best != nullptr ? best : earliest;
}

std::int64_t compute_seconds_for_budget(const ComputePricing& compute, const SizeName& size, std::int64_t budget_ucr) {
  Millionths multiplier = 1'000'000;
  Millionths vcpu = 1;
  if (const TierRate* rate = find_compute_tier(compute.tiers, size)) {
    multiplier = parse_decimal_price(rate->multiplier).value_or(1'000'000);
    vcpu = rate->vcpu;
  }
  const Millionths per_cpu_second = parse_decimal_price(compute.credits_per_cpu_second).value_or(0);
  // Micro-credits per second on this size. Prices of a validated table are small, so
  // these products stay far inside 128 bits.
  const Millionths per_second = per_cpu_second * multiplier / 1'000'000 * vcpu;
  if (budget_ucr <= 0 || per_second <= 0) return 0;
  const Millionths seconds = static_cast<Millionths>(budget_ucr) / per_second;
  return seconds > std::numeric_limits<std::int64_t>::max() ? std::numeric_limits<std::int64_t>::max()
                                                            : static_cast<std::int64_t>(seconds);
}

std::int64_t web_search_cost_usd_micros(const WebSearchPricing& web_search, std::string_view provider) {
  auto it = web_search.providers.find(std::string(provider));
  if (it == web_search.providers.end()) return 0;
  const Millionths per_thousand = parse_decimal_price(it->second.usd_per_thousand).value_or(0);
  const Millionths per_search = per_thousand / 1'000;
  return per_search > std::numeric_limits<std::int64_t>::max() ? std::numeric_limits<std::int64_t>::max()
                                                               : static_cast<std::int64_t>(per_search);
}

std::expected<void, std::string> check_sandbox_sizes_priced(const ComputePricing& compute,
                                                           std::span<const SizeName> offered) {
  for (const SizeName& size : offered) {
    if (find_compute_tier(compute.tiers, size) == nullptr) {
      std::string message = "the sandbox size ";
      message += size.as_str();
      message +=
          " has no price in packages/pricing/pricing.json (compute.tiers), so its runs would cost no credits; price "
          "it or don't offer it";
      return std::unexpected(std::move(message));
    }
  }
  return {};
}

}  // namespace rux::billing
