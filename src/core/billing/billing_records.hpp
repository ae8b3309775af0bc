// The billing records: the organisation's billing account, its spending limit, its
// credit grants, the usage total of a period and the usage of one principal in a
// period. The billing store keeps whole copies of them; the billing jobs service beside
// the system writes the accounts and the usage figures, this system reads them (and its
// tests seed them through the store).
//
// Amounts of AI credits are micro-credits (`_ucr`): 1 credit = 1,000,000 micro-credits,
// and 1 credit is EUR 0.01. Instants are UTC with nanoseconds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/record_codec.hpp"
#include "base/time.hpp"

namespace rux::billing {

inline constexpr std::int64_t kUcrPerCredit = 1'000'000;

enum class PlanId : std::uint8_t { Free = 0, Business = 1, Enterprise = 2 };
RUX_ENUM_SPELLINGS(PlanId, "free", "business", "enterprise")

// How messages name a plan: "Free", "Business", "Enterprise".
[[nodiscard]] constexpr std::string_view plan_display_name(PlanId plan) {
  switch (plan) {
    case PlanId::Free: return "Free";
    case PlanId::Business: return "Business";
    case PlanId::Enterprise: return "Enterprise";
  }
  return "Free";
}

// self_serve: pays through Checkout and the portal; contract: billed by contract;
// none: nothing is billed or enforced.
enum class BillingMode : std::uint8_t { SelfServe = 0, Contract = 1, None = 2 };
RUX_ENUM_SPELLINGS(BillingMode, "self_serve", "contract", "none")

enum class BillingStatus : std::uint8_t { Active = 0, PastDue = 1, Restricted = 2, Cancelling = 3 };
RUX_ENUM_SPELLINGS(BillingStatus, "active", "past_due", "restricted", "cancelling")

enum class DiscountDuration : std::uint8_t { Once, Forever, Repeating };
RUX_ENUM_SPELLINGS(DiscountDuration, "once", "forever", "repeating")

struct BillingDiscount {
  std::optional<double> percent_off;
  std::optional<std::int64_t> amount_off_cents;  // euro cents
  std::optional<Timestamp> ends_at;
  DiscountDuration duration = DiscountDuration::Once;
  friend bool operator==(const BillingDiscount&, const BillingDiscount&) = default;
};

// One per organisation. `revision` is the compare-and-set counter of the stored record:
// 0 for one never stored. The store never advances it: the writer sets the revision the
// new version carries and passes the one it read.
struct BillingAccount {
  std::string organisation_id;
  PlanId plan = PlanId::Free;
  BillingMode mode = BillingMode::SelfServe;
  BillingStatus status = BillingStatus::Active;
  std::optional<std::string> interval;  // "month" or "year" for a Business subscription
  // The billed seats. The per-seat allowance counts a value below 2 as 1; the overview
  // and the storage limit count a value below 0 as 0.
  std::int32_t seats = 0;
  std::optional<std::string> stripe_customer_id;
  std::optional<BillingDiscount> discount;
  std::optional<std::string> tax_id_status;
  std::optional<Timestamp> cancel_at;
  // The instant from which a Business subscription's monthly periods are counted.
  std::optional<Timestamp> period_anchor;
  std::optional<std::int64_t> contract_allowance_ucr;
  // Audit retention in days agreed in a contract: Enterprise only, and only above 0.
  std::optional<std::int32_t> audit_retention_override;
  std::uint64_t revision = 0;
  friend bool operator==(const BillingAccount&, const BillingAccount&) = default;
};

// An organisation's spending limit; one that never set one has none.
struct SpendingLimitRecord {
  std::string organisation_id;
  std::optional<std::string> updated_by;
  std::int64_t limit_ucr = 0;
  Timestamp updated_at;
  friend bool operator==(const SpendingLimitRecord&, const SpendingLimitRecord&) = default;
};

// Bonus credits per usage period within [starts_at, ends_at). Counts until revoked.
struct CreditGrantRecord {
  std::string organisation_id;
  std::string id;  // UUIDv7: later grants sort after earlier ones
  std::string source;  // "admin" or "signup_code"
  std::optional<std::string> source_id;
  std::optional<std::string> note;
  std::optional<std::string> created_by;
  std::optional<std::string> revoked_by;
  std::optional<std::string> revoke_event_id;
  std::int64_t credits_ucr = 0;
  Timestamp starts_at;
  Timestamp ends_at;
  Timestamp created_at;
  std::optional<Timestamp> revoked_at;
  friend bool operator==(const CreditGrantRecord&, const CreditGrantRecord&) = default;
};

// The totals of one organisation's usage period, keyed by (organisation, period start).
// `billable_ucr` counts against the allowance; `used_ucr` is all usage at list price.
// The two entry totals and the flag belong to the billing jobs service; the store keeps
// them and this system does not read them.
struct UsageTotal {
  std::string organisation_id;
  std::int64_t used_ucr = 0;
  std::int64_t billable_ucr = 0;
  std::int64_t requests = 0;
  std::int64_t entry_total_a = 0;
  std::int64_t entry_total_b = 0;
  Timestamp period_start;
  Timestamp period_end;
  bool flagged = false;
  friend bool operator==(const UsageTotal&, const UsageTotal&) = default;
};

// The usage of one principal in one period: `actor_kind` is "user" or
// "service_identity". `used_ucr` is what a service identity's own budget counts;
// `own_used_ucr` what a member's own usage report shows.
struct ActorUsage {
  std::string actor_kind;
  std::string actor_id;
  std::int64_t used_ucr = 0;
  std::int64_t own_used_ucr = 0;  // a member's own usage report
  std::int64_t unread_ucr = 0;    // read by no operation here
  friend bool operator==(const ActorUsage&, const ActorUsage&) = default;
};

}  // namespace rux::billing
