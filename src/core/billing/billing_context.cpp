#include "core/billing/billing_context.hpp"

#include <algorithm>
#include <limits>

#include "base/ascii.hpp"
#include "base/time_text.hpp"
#include "core/app_state.hpp"
#include "core/billing/calendar.hpp"
#include "core/billing/pricing.hpp"
#include "core/store/billing_store.hpp"

namespace rux::billing {

namespace {

// The years add_months keeps to: the calendar types of the standard library cover them,
// and every stored instant lies well inside.
constexpr std::int64_t kMinYear = -32767;
constexpr std::int64_t kMaxYear = 32767;

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

unsigned days_in_month(std::int64_t year, unsigned month) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month != 2) return kDays[month - 1];
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return leap ? 29 : 28;
}

CivilDate civil_of(Timestamp t) { return civil_from_days(epoch_day_of(t)); }

std::int64_t saturating_mul(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_mul_overflow(a, b, &out))
    return (a < 0) != (b < 0) ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  return out;
}

}  // namespace

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_add_overflow(a, b, &out))
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  return out;
}

BillingAccount default_billing_account(std::string_view organisation_id) {
  BillingAccount account;
  account.organisation_id = std::string(organisation_id);
  account.plan = PlanId::Free;
  account.mode = BillingMode::SelfServe;
  account.status = BillingStatus::Active;
  return account;
}

Result<BillingAccount> load_billing_account(const AppState& state, std::string_view organisation_id) {
  auto stored = state.stores.billing->get_billing_account(organisation_id);
  if (!stored) return std::unexpected(store::store_error_to_app_error(std::move(stored.error())));
  if (*stored) return std::move(**stored);
  return default_billing_account(organisation_id);
}

bool billing_applies(const AppState& state, std::string_view organisation_id) {
  if (!state.config->billing_enabled) return false;
  return std::ranges::none_of(state.config->billing_exempt_organisations,
                              [&](const std::string& id) { return ascii_iequals(id, organisation_id); });
}

Timestamp add_months(Timestamp moment, std::int64_t months) {
  const std::int64_t time_of_day = second_of_day(moment);
  const CivilDate date = civil_of(moment);
  // Months counted from year 0, so that adding carries into the year by one division.
  std::int64_t index = 0;
  if (__builtin_mul_overflow(date.year, std::int64_t{12}, &index) ||
      __builtin_add_overflow(index, static_cast<std::int64_t>(date.month - 1), &index) ||
      __builtin_add_overflow(index, months, &index))
    return moment;
  const std::int64_t year = floor_div(index, 12);
  const auto month = static_cast<unsigned>(index - year * 12 + 1);
  if (year < kMinYear || year > kMaxYear) return moment;
  const unsigned day = std::min(date.day, days_in_month(year, month));
  return Timestamp{days_from_civil(year, month, day) * kSecondsPerDay + time_of_day, moment.nanos};
}

BillingPeriod billing_period_at(std::optional<Timestamp> anchor, Timestamp now) {
  if (!anchor) {
    const CivilDate date = civil_of(now);
    const unsigned next_month = date.month == 12 ? 1 : date.month + 1;
    const std::int64_t next_year = date.month == 12 ? date.year + 1 : date.year;
    return BillingPeriod{Timestamp{days_from_civil(date.year, date.month, 1) * kSecondsPerDay, 0},
                         Timestamp{days_from_civil(next_year, next_month, 1) * kSecondsPerDay, 0}};
  }
  const CivilDate a = civil_of(*anchor);
  const CivilDate n = civil_of(now);
  std::int64_t k = 12 * (n.year - a.year) + (static_cast<std::int64_t>(n.month) - static_cast<std::int64_t>(a.month));
  // The first guess is at most one month off either way; the clamp can only move the
  // boundary earlier, so these loops run a step or two.
  while (add_months(*anchor, k) > now) --k;
  while (add_months(*anchor, k + 1) <= now) ++k;
  return BillingPeriod{add_months(*anchor, k), add_months(*anchor, k + 1)};
}

std::vector<GrantWindow> grant_windows(std::span<const CreditGrantRecord> grants) {
  std::vector<GrantWindow> out;
  for (const CreditGrantRecord& grant : grants)
    if (!grant.revoked_at) out.push_back(GrantWindow{grant.credits_ucr, grant.starts_at, grant.ends_at});
  return out;
}

bool grant_overlaps_period(const GrantWindow& window, const BillingPeriod& period) {
  return window.starts_at < period.end && window.ends_at > period.start;
}

BillingContext build_billing_context(const BillingAccount& account, std::int64_t spending_limit_ucr,
                                     std::span<const GrantWindow> windows, bool applies,
                                     const BillingPeriod& period) {
  const PlanPricing& plan = plan_pricing(pricing().plans, account.plan);
  BillingContext ctx;
  ctx.mode = applies ? account.mode : BillingMode::None;
  ctx.enforced = ctx.mode != BillingMode::None;

  std::int64_t plan_allowance = 0;
  switch (plan.allowance.per) {
    case AllowanceBasis::Organisation:
      plan_allowance = saturating_mul(plan.allowance.credits, kUcrPerCredit);
      break;
    case AllowanceBasis::Seat:
      plan_allowance =
          saturating_mul(saturating_mul(plan.allowance.credits, kUcrPerCredit), std::max<std::int32_t>(account.seats, 1));
      break;
    case AllowanceBasis::Contract:
      plan_allowance = account.contract_allowance_ucr.value_or(0);
      break;
  }

  const bool override_applies = account.audit_retention_override && account.plan == PlanId::Enterprise &&
                                *account.audit_retention_override > 0;
  ctx.audit_retention_days = override_applies ? *account.audit_retention_override
                                              : static_cast<std::int32_t>(plan.audit_retention_days);

  if (ctx.enforced) {
    for (const GrantWindow& window : windows) {
      if (window.credits_ucr <= 0 || !grant_overlaps_period(window, period)) continue;
      ctx.bonus_ucr = saturating_add(ctx.bonus_ucr, window.credits_ucr);
      if (!ctx.bonus_ends_at || window.ends_at < *ctx.bonus_ends_at) ctx.bonus_ends_at = window.ends_at;
    }
  }
  ctx.allowance_ucr = saturating_add(plan_allowance, ctx.bonus_ucr);
  ctx.spending_limit_ucr = plan.overage && spending_limit_ucr > 0 ? spending_limit_ucr : 0;

  ctx.restricted = account.status == BillingStatus::Restricted;
  ctx.plan = account.plan;
  ctx.status = account.status;
  ctx.max_seats = plan.max_seats;
  ctx.workflows = plan.workflows;
  ctx.workflow_history_days = static_cast<std::int32_t>(plan.workflow_history_days);
  ctx.workflow_inbound_triggers = plan.workflow_inbound_triggers;
  ctx.chat_integrations = plan.includes_chat_integrations();
  ctx.overage = plan.overage;
  ctx.period = period;
  return ctx;
}

std::optional<Timestamp> period_anchor_of(const BillingAccount& account) {
  return account.plan == PlanId::Business ? account.period_anchor : std::nullopt;
}

Result<BillingContext> billing_context(const AppState& state, std::string_view organisation_id,
                                       std::optional<BillingPeriod> period) {
  const bool applies = billing_applies(state, organisation_id);
  auto account = load_billing_account(state, organisation_id);
  if (!account) return std::unexpected(std::move(account.error()));

  auto limit = state.stores.billing->get_spending_limit(organisation_id);
  if (!limit) return std::unexpected(store::store_error_to_app_error(std::move(limit.error())));
  const std::int64_t limit_ucr = *limit ? (*limit)->limit_ucr : 0;

  std::vector<GrantWindow> windows;
  if (applies) {
    auto grants = state.stores.billing->list_credit_grants(organisation_id);
    if (!grants) return std::unexpected(store::store_error_to_app_error(std::move(grants.error())));
    windows = grant_windows(*grants);
  }
  const BillingPeriod used = period ? *period : billing_period_at(period_anchor_of(*account), state.clock->now());
  return build_billing_context(*account, limit_ucr, windows, applies, used);
}

Result<BillingContext> billing_context_core(const AppState& state, std::string_view organisation_id) {
  return billing_context(state, organisation_id);
}

Result<std::int64_t> period_usage(const AppState& state, std::string_view organisation_id, Timestamp period_start) {
  auto total = state.stores.billing->get_usage_period(organisation_id, period_start);
  if (!total) return std::unexpected(store::store_error_to_app_error(std::move(total.error())));
  return *total ? (*total)->billable_ucr : 0;
}

}  // namespace rux::billing
