// The usage reports: an organisation's period against its allowance (summary), its
// credits per UTC day (timeseries), who and what used them (breakdown), and a member's
// own usage. They read the period totals, the day-by-day breakdown entries and the
// per-principal usage that the billing jobs service derives from the usage records;
// where it has written none (the desktop) they answer zeros and empty lists.
//
// Credit figures are shown rounded to two decimals: round(ucr / 1,000,000 x 100) / 100
// in double precision, half away from zero.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"
#include "base/record_codec.hpp"
#include "base/time.hpp"
#include "core/billing/billing_context.hpp"
#include "core/billing/usage_records.hpp"

namespace rux {
struct AppState;
}

namespace rux::billing {

// The grouping of a report; a person is stored under the dimension "principal".
enum class UsageDimension : std::uint8_t { Model = 0, Workspace = 1, Person = 2 };
RUX_ENUM_SPELLINGS(UsageDimension, "model", "workspace", "person")

enum class UsagePeriodSelector : std::uint8_t { Current = 0, Previous = 1 };
RUX_ENUM_SPELLINGS(UsagePeriodSelector, "current", "previous")

constexpr auto describe(codec::Tag<BillingPeriod>) {
  return codec::record("BillingPeriod", codec::field("start", &BillingPeriod::start),
                       codec::field("end", &BillingPeriod::end));
}

[[nodiscard]] double credits_of(std::int64_t ucr);

// "model", "workspace" or "principal".
[[nodiscard]] std::string_view stored_dimension(UsageDimension dimension);

// The context of the reported period: the current one, or the period before it (the
// newest stored total that ends at the current start or at most three days before it,
// else the computed previous period).
[[nodiscard]] Result<BillingContext> resolve_usage_period(const AppState& state, std::string_view organisation_id,
                                                          UsagePeriodSelector selector);

// The UTC dates ("YYYY-MM-DD") the period touches, ascending, at most 401.
[[nodiscard]] std::vector<std::string> period_days(const BillingPeriod& period);

// The entries of the dimension whose day is one of the period's days, month by month.
[[nodiscard]] Result<std::vector<UsageBreakdownEntry>> load_breakdown_rows(const AppState& state,
                                                                           std::string_view organisation_id,
                                                                           const BillingPeriod& period,
                                                                           UsageDimension dimension);

// The readable name of a key; falls back to the key (or the id inside it), never fails.
[[nodiscard]] std::string breakdown_label(const AppState& state, std::string_view organisation_id,
                                          UsageDimension dimension, std::string_view key);

struct UsageSummary {
  BillingPeriod period;
  bool enforced = false;
  double allowance_credits = 0;
  double bonus_credits = 0;
  std::optional<Timestamp> bonus_ends_at;
  double used_credits = 0;
  double billable_credits = 0;
  double overage_credits = 0;
  double spending_limit_credits = 0;
  double percent = 0;
  double projected_credits = 0;
  std::int64_t requests = 0;
};
constexpr auto describe(codec::Tag<UsageSummary>) {
  using R = UsageSummary;
  using codec::field;
  return codec::record("UsageSummary", field("period", &R::period), field("enforced", &R::enforced),
                       field("allowance_credits", &R::allowance_credits), field("bonus_credits", &R::bonus_credits),
                       field("bonus_ends_at", &R::bonus_ends_at), field("used_credits", &R::used_credits),
                       field("billable_credits", &R::billable_credits), field("overage_credits", &R::overage_credits),
                       field("spending_limit_credits", &R::spending_limit_credits), field("percent", &R::percent),
                       field("projected_credits", &R::projected_credits), field("requests", &R::requests));
}

struct UsageSeriesLine {
  std::string key;
  std::string label;
  bool eu = false;
  std::vector<double> credits;  // one per day of the series
};
constexpr auto describe(codec::Tag<UsageSeriesLine>) {
  using R = UsageSeriesLine;
  using codec::field;
  return codec::record("UsageSeriesLine", field("key", &R::key), field("label", &R::label), field("eu", &R::eu),
                       field("credits", &R::credits));
}

struct UsageSeries {
  BillingPeriod period;
  std::vector<std::string> days;
  std::vector<UsageSeriesLine> series;
};
constexpr auto describe(codec::Tag<UsageSeries>) {
  using R = UsageSeries;
  using codec::field;
  return codec::record("UsageSeries", field("period", &R::period), field("days", &R::days),
                       field("series", &R::series));
}

struct UsageBreakdownRow {
  std::string key;
  std::string label;
  bool eu = false;
  double credits = 0;
  std::int64_t cost_usd_micros = 0;
  std::int64_t requests = 0;
  std::int64_t input_tokens = 0;
  std::int64_t output_tokens = 0;
};
constexpr auto describe(codec::Tag<UsageBreakdownRow>) {
  using R = UsageBreakdownRow;
  using codec::field;
  return codec::record("UsageBreakdownRow", field("key", &R::key), field("label", &R::label), field("eu", &R::eu),
                       field("credits", &R::credits), field("cost_usd_micros", &R::cost_usd_micros),
                       field("requests", &R::requests), field("input_tokens", &R::input_tokens),
                       field("output_tokens", &R::output_tokens));
}

struct UsageBreakdown {
  UsageDimension by = UsageDimension::Model;
  BillingPeriod period;
  std::vector<UsageBreakdownRow> rows;
};
constexpr auto describe(codec::Tag<UsageBreakdown>) {
  using R = UsageBreakdown;
  using codec::field;
  return codec::record("UsageBreakdown", field("by", &R::by), field("period", &R::period), field("rows", &R::rows));
}

enum class AllowanceScope : std::uint8_t { Seat = 0, Organisation = 1 };
RUX_ENUM_SPELLINGS(AllowanceScope, "seat", "organisation")

struct MyUsage {
  BillingPeriod period;
  double used_credits = 0;
  double allowance_credits = 0;
  double bonus_credits = 0;
  std::optional<Timestamp> bonus_ends_at;
  bool allowance_enforced = false;
  AllowanceScope allowance_scope = AllowanceScope::Organisation;
  bool paused = false;
};
constexpr auto describe(codec::Tag<MyUsage>) {
  using R = MyUsage;
  using codec::field;
  return codec::record("MyUsage", field("period", &R::period), field("used_credits", &R::used_credits),
                       field("allowance_credits", &R::allowance_credits), field("bonus_credits", &R::bonus_credits),
                       field("bonus_ends_at", &R::bonus_ends_at),
                       field("allowance_enforced", &R::allowance_enforced),
                       field("allowance_scope", &R::allowance_scope), field("paused", &R::paused));
}

// The reports, after the caller's access was checked. Blocking: store reads.
[[nodiscard]] Result<UsageSummary> usage_summary(const AppState& state, std::string_view organisation_id,
                                                 UsagePeriodSelector selector);
[[nodiscard]] Result<UsageSeries> usage_timeseries(const AppState& state, std::string_view organisation_id,
                                                   UsagePeriodSelector selector, UsageDimension dimension);
[[nodiscard]] Result<UsageBreakdown> usage_breakdown(const AppState& state, std::string_view organisation_id,
                                                     UsagePeriodSelector selector, UsageDimension dimension);
// The member's own usage in the current period, for the user id the caller carries.
[[nodiscard]] Result<MyUsage> my_usage(const AppState& state, std::string_view organisation_id,
                                       std::string_view user_id);

}  // namespace rux::billing
