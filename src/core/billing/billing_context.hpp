// The billing account and the billing context: where every billing decision starts.
//
// The account is the organisation's stored `BillingAccount` (written only by the billing
// jobs service beside the system), or the default Free account when none is stored, as
// on the desktop. The context is derived from it for one usage period: what the plan
// allows in that period with bonus credits and the spending limit folded in, and whether
// limits are enforced at all. It is recomputed on every call and never cached; only the
// pricing table is shared.
//
// Periods: the UTC calendar month, or for a Business account with a `period_anchor` the
// subscription's own monthly cycle counted from the anchor, with the day clamped to the
// end of shorter months (an anchor on 31 January gives 28 February, then 31 March).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"
#include "base/time.hpp"
#include "core/billing/billing_records.hpp"

namespace rux {
struct AppState;
}

namespace rux::billing {

// [start, end): a period holds the instants t with start <= t < end.
struct BillingPeriod {
  Timestamp start;
  Timestamp end;
  friend bool operator==(const BillingPeriod&, const BillingPeriod&) = default;
};

struct BillingContext {
  BillingMode mode = BillingMode::None;  // the account's mode while billing applies, else none
  PlanId plan = PlanId::Free;
  BillingStatus status = BillingStatus::Active;
  bool enforced = false;    // mode is not none: plan and credit limits apply
  bool restricted = false;  // status is restricted
  BillingPeriod period;
  std::int64_t allowance_ucr = 0;  // the plan's allowance plus bonus_ucr
  std::int64_t bonus_ucr = 0;      // credits of the grants counted in the period
  std::optional<Timestamp> bonus_ends_at;  // earliest end among the counted grants
  std::int64_t spending_limit_ucr = 0;     // beyond the allowance; 0 when none
  bool overage = false;
  std::optional<std::uint32_t> max_seats;
  std::optional<std::uint32_t> workflows;
  std::int32_t audit_retention_days = 0;
  std::int32_t workflow_history_days = 0;
  bool workflow_inbound_triggers = false;
  bool chat_integrations = false;
};

// A credit grant's credits and window [starts_at, ends_at).
struct GrantWindow {
  std::int64_t credits_ucr = 0;
  Timestamp starts_at;
  Timestamp ends_at;
};

// The account of an organisation that has none stored: plan free, mode self_serve,
// status active, no seats, revision 0, every optional field absent.
[[nodiscard]] BillingAccount default_billing_account(std::string_view organisation_id);

// The stored account, or the default one. Blocking: one store read.
[[nodiscard]] Result<BillingAccount> load_billing_account(const AppState& state, std::string_view organisation_id);

// Billing applies when the installation's billing switch is on and the organisation is
// not on the exempt list (compared without regard to ASCII case).
[[nodiscard]] bool billing_applies(const AppState& state, std::string_view organisation_id);

// The period that contains `now`: the UTC calendar month without an anchor, else the
// monthly cycle counted from the anchor (the anchor may lie in the future).
[[nodiscard]] BillingPeriod billing_period_at(std::optional<Timestamp> anchor, Timestamp now);

// `moment` plus `months` calendar months, keeping the day and the time of day, the day
// clamped to the target month's last day; the moment itself when the result would leave
// the representable years.
[[nodiscard]] Timestamp add_months(Timestamp moment, std::int64_t months);

// One window per grant that is not revoked, in the grants' order.
[[nodiscard]] std::vector<GrantWindow> grant_windows(std::span<const CreditGrantRecord> grants);
// The window starts before the period's end and ends after its start.
[[nodiscard]] bool grant_overlaps_period(const GrantWindow& window, const BillingPeriod& period);

// The pure part of billing_context: the context from its inputs.
[[nodiscard]] BillingContext build_billing_context(const BillingAccount& account, std::int64_t spending_limit_ucr,
                                                   std::span<const GrantWindow> windows, bool applies,
                                                   const BillingPeriod& period);

// The context of `period`, or of the period that contains the present instant (by the
// account's anchor on the Business plan, calendar months otherwise). Blocking: reads the
// account, the spending limit and, when billing applies, the grants.
[[nodiscard]] Result<BillingContext> billing_context(const AppState& state, std::string_view organisation_id,
                                                     std::optional<BillingPeriod> period = std::nullopt);
// The context of the current period: the name the turn, tool and sandbox paths use.
[[nodiscard]] Result<BillingContext> billing_context_core(const AppState& state, std::string_view organisation_id);

// The anchor the account's periods are counted from: its `period_anchor` on the
// Business plan, none on every other plan.
[[nodiscard]] std::optional<Timestamp> period_anchor_of(const BillingAccount& account);

// The micro-credits of the period starting at `period_start` that count against the
// allowance (the recorded total's billable_ucr), 0 when none is recorded. Blocking.
[[nodiscard]] Result<std::int64_t> period_usage(const AppState& state, std::string_view organisation_id,
                                                Timestamp period_start);

// a + b, held at the bounds of a signed 64-bit integer.
[[nodiscard]] std::int64_t saturating_add(std::int64_t a, std::int64_t b);

}  // namespace rux::billing
