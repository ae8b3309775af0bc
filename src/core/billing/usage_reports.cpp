#include "core/billing/usage_reports.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <set>

#include "core/agent/agent_model.hpp"
#include "core/agent/model/model_catalogue.hpp"
#include "core/app_state.hpp"
#include "core/billing/calendar.hpp"
#include "core/billing/pricing.hpp"
#include "core/store/billing_store.hpp"
#include "core/store/user_store.hpp"
#include "core/store/workspace_store.hpp"
#include "base/time_text.hpp"

namespace rux::billing {

namespace {

constexpr std::size_t kMaxPeriodDays = 401;
constexpr std::int64_t kPreviousPeriodSlackSeconds = 259'200;  // three days

std::string date_text(std::int64_t epoch_day) {
  const CivilDate d = civil_from_days(epoch_day);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", static_cast<long long>(d.year), d.month, d.day);
  return buf;
}

Timestamp minus_one_millisecond(Timestamp t) {
  if (t.nanos >= 1'000'000) {
    t.nanos -= 1'000'000;
  } else {
    t.seconds -= 1;
    t.nanos += 1'000'000'000 - 1'000'000;
  }
  return t;
}

bool is_eu_model_key(UsageDimension dimension, std::string_view key) {
  return dimension == UsageDimension::Model && key.size() >= 3 && key.ends_with("-eu");
}

struct ImageModelLabel {
  std::string_view id;
  std::string_view label;
  bool eu;
};
constexpr ImageModelLabel kImageModels[] = {
    {"gemini-3.1-flash-image", "Gemini 3.1 Flash Image", false},
    {"gemini-3.1-flash-image-eu", "Gemini 3.1 Flash Image", true},
    {"gpt-image-2.5-flare", "GPT Image 2.5 Flare", false},
    {"gpt-image-1.5-eu", "GPT Image 1.5", true},
};

std::string model_label(std::string_view key) {
  constexpr std::string_view kWebSearch = "web-search-";
  if (key.size() >= 11 && key.starts_with(kWebSearch)) {
    const std::string_view provider = key.substr(kWebSearch.size());
    std::string_view name = provider;
    if (provider == "staan") name = "Staan";
    else if (provider == "brave") name = "Brave Search";
    return "Web search (" + std::string(name) + ")";
  }
  for (const ImageModelLabel& row : kImageModels)
    if (row.id == key) return std::string(row.label) + (row.eu ? " (EU)" : "");
  return parse_model_id(key, "", &catalogue_model_names).display_name;
}

}  // namespace

double credits_of(std::int64_t ucr) {
  return std::round(static_cast<double>(ucr) / 1'000'000.0 * 100.0) / 100.0;
}

std::string_view stored_dimension(UsageDimension dimension) {
  switch (dimension) {
    case UsageDimension::Model: return "model";
    case UsageDimension::Workspace: return "workspace";
    case UsageDimension::Person: return "principal";
  }
  return "model";
}

Result<BillingContext> resolve_usage_period(const AppState& state, std::string_view organisation_id,
                                            UsagePeriodSelector selector) {
  auto current = billing_context(state, organisation_id);
  if (!current || selector == UsagePeriodSelector::Current) return current;
  const Timestamp start = current->period.start;

  auto totals = state.stores.billing->list_usage_totals(organisation_id, 3);
  if (!totals) return std::unexpected(store::store_error_to_app_error(std::move(totals.error())));
  std::optional<BillingPeriod> previous;
  for (const UsageTotal& t : *totals) {
    const Timestamp end_with_slack{t.period_end.seconds + kPreviousPeriodSlackSeconds, t.period_end.nanos};
    if (t.period_start < start && t.period_end <= start && !(end_with_slack < start) &&
        (!previous || previous->start < t.period_start))
      previous = BillingPeriod{t.period_start, t.period_end};
  }
  if (!previous) {
    auto account = load_billing_account(state, organisation_id);
    if (!account) return std::unexpected(std::move(account.error()));
    previous = billing_period_at(period_anchor_of(*account), Timestamp{start.seconds - 1, start.nanos});
  }
  return billing_context(state, organisation_id, previous);
}

std::vector<std::string> period_days(const BillingPeriod& period) {
  const std::int64_t first = epoch_day_of(period.start);
  const std::int64_t last = epoch_day_of(minus_one_millisecond(period.end));
  std::vector<std::string> out;
  for (std::int64_t day = first; day <= last && out.size() < kMaxPeriodDays; ++day) out.push_back(date_text(day));
  return out;
}

Result<std::vector<UsageBreakdownEntry>> load_breakdown_rows(const AppState& state, std::string_view organisation_id,
                                                             const BillingPeriod& period, UsageDimension dimension) {
  const std::vector<std::string> days = period_days(period);
  const std::set<std::string> day_set(days.begin(), days.end());
  std::set<std::string> months;
  for (const std::string& day : days) months.insert(day.substr(0, 7));
  const std::string_view wanted = stored_dimension(dimension);
  std::vector<UsageBreakdownEntry> out;
  for (const std::string& month : months) {
    auto entries = state.stores.billing->list_usage_breakdown(organisation_id, month);
    if (!entries) return std::unexpected(store::store_error_to_app_error(std::move(entries.error())));
    for (UsageBreakdownEntry& e : *entries)
      if (e.dimension == wanted && day_set.contains(e.day)) out.push_back(std::move(e));
  }
  return out;
}

std::string breakdown_label(const AppState& state, std::string_view organisation_id, UsageDimension dimension,
                            std::string_view key) {
  switch (dimension) {
    case UsageDimension::Workspace: {
      if (state.stores.workspaces) {
        auto space = state.stores.workspaces->get_workspace(organisation_id, key);
        if (space && *space) return (*space)->name;
      }
      return std::string(key);
    }
    case UsageDimension::Person: {
      const std::size_t colon = key.find(':');
      const std::string_view user_id = colon == std::string_view::npos ? key : key.substr(colon + 1);
      if (state.stores.users) {
        auto user = state.stores.users->get_user(organisation_id, user_id);
        if (user && *user) return (*user)->display_name;
      }
      return std::string(user_id);
    }
    case UsageDimension::Model: return model_label(key);
  }
  return std::string(key);
}

Result<UsageSummary> usage_summary(const AppState& state, std::string_view organisation_id,
                                   UsagePeriodSelector selector) {
  auto ctx = resolve_usage_period(state, organisation_id, selector);
  if (!ctx) return std::unexpected(std::move(ctx.error()));
  const BillingPeriod& p = ctx->period;
  auto stored = state.stores.billing->get_usage_period(organisation_id, p.start);
  if (!stored) return std::unexpected(store::store_error_to_app_error(std::move(stored.error())));
  const UsageTotal total = stored->value_or(UsageTotal{});

  const Timestamp now = state.clock->now();
  const Timestamp clamped = std::clamp(now, p.start, std::max(p.start, p.end));
  const auto whole_seconds = [](Timestamp from, Timestamp to) {
    std::int64_t s = to.seconds - from.seconds;
    if (to.nanos < from.nanos) s -= 1;
    return s < 2 ? std::int64_t{1} : s;
  };
  const std::int64_t elapsed = whole_seconds(p.start, clamped);
  const std::int64_t length = whole_seconds(p.start, p.end);

  std::int64_t overage = 0;
  if (total.billable_ucr > ctx->allowance_ucr) {
    overage = std::min(total.billable_ucr - ctx->allowance_ucr, ctx->spending_limit_ucr);
  }
  const double percent =
      ctx->allowance_ucr > 0
          ? std::round(static_cast<double>(total.billable_ucr) / static_cast<double>(ctx->allowance_ucr) * 1000.0) / 10.0
          : 0.0;
  const double projected_exact =
      static_cast<double>(length) * static_cast<double>(total.billable_ucr) / static_cast<double>(elapsed);
  std::int64_t projected = 0;
  if (std::isnan(projected_exact)) projected = 0;
  else if (projected_exact >= 9.223372036854775807e18) projected = std::numeric_limits<std::int64_t>::max();
  else if (projected_exact <= -9.223372036854775808e18) projected = std::numeric_limits<std::int64_t>::min();
  else projected = static_cast<std::int64_t>(projected_exact);

  UsageSummary s;
  s.period = p;
  s.enforced = ctx->enforced;
  s.allowance_credits = credits_of(ctx->allowance_ucr);
  s.bonus_credits = credits_of(ctx->bonus_ucr);
  s.bonus_ends_at = ctx->bonus_ends_at;
  s.used_credits = credits_of(total.used_ucr);
  s.billable_credits = credits_of(total.billable_ucr);
  s.overage_credits = credits_of(overage);
  s.spending_limit_credits = credits_of(ctx->spending_limit_ucr);
  s.percent = percent;
  s.projected_credits = credits_of(projected);
  s.requests = total.requests;
  return s;
}

Result<UsageSeries> usage_timeseries(const AppState& state, std::string_view organisation_id,
                                     UsagePeriodSelector selector, UsageDimension dimension) {
  auto ctx = resolve_usage_period(state, organisation_id, selector);
  if (!ctx) return std::unexpected(std::move(ctx.error()));
  UsageSeries out;
  out.period = ctx->period;
  out.days = period_days(ctx->period);
  std::map<std::string, std::size_t> index;
  for (std::size_t i = 0; i < out.days.size(); ++i) index.emplace(out.days[i], i);
  auto entries = load_breakdown_rows(state, organisation_id, ctx->period, dimension);
  if (!entries) return std::unexpected(std::move(entries.error()));
  std::map<std::string, std::vector<std::int64_t>> lines;
  for (const UsageBreakdownEntry& e : *entries) {
    auto day = index.find(e.day);
    if (day == index.end()) continue;
    auto [line, _] = lines.try_emplace(e.key, std::vector<std::int64_t>(out.days.size(), 0));
    line->second[day->second] = saturating_add(line->second[day->second], e.credits_ucr);
  }
  for (const auto& [key, sums] : lines) {
    UsageSeriesLine line;
    line.key = key;
    line.label = breakdown_label(state, organisation_id, dimension, key);
    line.eu = is_eu_model_key(dimension, key);
    for (std::int64_t sum : sums) line.credits.push_back(credits_of(sum));
    out.series.push_back(std::move(line));
  }
  return out;
}

Result<UsageBreakdown> usage_breakdown(const AppState& state, std::string_view organisation_id,
                                       UsagePeriodSelector selector, UsageDimension dimension) {
  auto ctx = resolve_usage_period(state, organisation_id, selector);
  if (!ctx) return std::unexpected(std::move(ctx.error()));
  auto entries = load_breakdown_rows(state, organisation_id, ctx->period, dimension);
  if (!entries) return std::unexpected(std::move(entries.error()));
  struct Group {
    std::int64_t requests = 0, input_tokens = 0, output_tokens = 0, credits_ucr = 0, cost_usd_micros = 0;
  };
  std::map<std::string, Group> groups;
  for (const UsageBreakdownEntry& e : *entries) {
    Group& g = groups[e.key];
    g.requests = saturating_add(g.requests, e.requests);
    g.input_tokens = saturating_add(g.input_tokens, e.input_tokens);
    g.output_tokens = saturating_add(g.output_tokens, e.output_tokens);
    g.credits_ucr = saturating_add(g.credits_ucr, e.credits_ucr);
    g.cost_usd_micros = saturating_add(g.cost_usd_micros, e.cost_usd_micros);
  }
  UsageBreakdown out;
  out.by = dimension;
  out.period = ctx->period;
  for (const auto& [key, g] : groups)
    out.rows.push_back(UsageBreakdownRow{key, breakdown_label(state, organisation_id, dimension, key),
                                         is_eu_model_key(dimension, key), credits_of(g.credits_ucr),
                                         g.cost_usd_micros, g.requests, g.input_tokens, g.output_tokens});
  std::stable_sort(out.rows.begin(), out.rows.end(), [](const UsageBreakdownRow& a, const UsageBreakdownRow& b) {
    return std::strong_order(a.credits, b.credits) > 0;
  });
  return out;
}

Result<MyUsage> my_usage(const AppState& state, std::string_view organisation_id, std::string_view user_id) {
  auto ctx = billing_context(state, organisation_id);
  if (!ctx) return std::unexpected(std::move(ctx.error()));
  auto account = load_billing_account(state, organisation_id);
  if (!account) return std::unexpected(std::move(account.error()));
  auto mine = state.stores.billing->get_principal_usage(organisation_id, ctx->period.start, "user", user_id);
  if (!mine) return std::unexpected(store::store_error_to_app_error(std::move(mine.error())));
  const std::int64_t used = *mine ? (*mine)->own_used_ucr : 0;
  const bool per_seat = plan_pricing(pricing().plans, account->plan).allowance.per == AllowanceBasis::Seat;
  auto organisation_used = period_usage(state, organisation_id, ctx->period.start);
  if (!organisation_used) return std::unexpected(std::move(organisation_used.error()));

  const std::int64_t divisor = per_seat && account->seats >= 2 ? account->seats : 1;
  MyUsage out;
  out.period = ctx->period;
  out.used_credits = credits_of(used);
  out.allowance_credits = credits_of(ctx->allowance_ucr / divisor);
  out.bonus_credits = credits_of(ctx->bonus_ucr / divisor);
  out.bonus_ends_at = ctx->bonus_ends_at;
  out.allowance_enforced = ctx->enforced;
  out.allowance_scope = per_seat ? AllowanceScope::Seat : AllowanceScope::Organisation;
  out.paused = ctx->enforced &&
               (ctx->restricted || *organisation_used >= saturating_add(ctx->allowance_ucr, ctx->spending_limit_ucr));
  return out;
}

}  // namespace rux::billing
