// The usage gates: before any work that spends AI credits starts, may the organisation
// (and, for a service identity, the identity itself) still spend credits in the current
// period? They refuse with 402 in two cases: the subscription is unpaid
// (`billing_restricted`), or the period's credits are used up (`usage_limit_reached`,
// the organisation's allowance plus spending limit, or the identity's own budget).
//
// The gates read and decide; they write and reserve nothing. Two requests that pass at
// the same moment may together spend past the limit; the next one after their usage is
// recorded is refused.
//
// The usage floor is a usage of the current period the caller passes in: every
// comparison uses the greater of the recorded usage and the floor.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/app_error.hpp"
#include "core/billing/billing_context.hpp"

namespace rux::billing {

// A service identity's own cap and its recorded usage in the current period.
struct ServiceIdentityUsage {
  std::int64_t cap_ucr = 0;
  std::int64_t used_ucr = 0;
};

// What the gates need of an acting service identity: its id and, from its record, its
// optional budget and limit. With both absent it has no cap of its own.
struct ServiceIdentitySpender {
  std::string identity_id;
  std::optional<std::int64_t> budget_ucr;
  std::optional<std::int64_t> limit_ucr;
};

// budget + limit (an absent one counting as 0, the sum saturating), or none when both
// are absent.
[[nodiscard]] std::optional<std::int64_t> service_identity_cap(const ServiceIdentitySpender& identity);

// 402 billing_restricted.
[[nodiscard]] AppError billing_restricted_error();

// The organisation's usage_limit_reached error for the context's period (it always
// refuses: callers call it once they found the credits used up).
[[nodiscard]] AppError organisation_credit_gate(const BillingContext& context);

// The service identity's usage_limit_reached error for the current period, or the error
// of computing the current context. Always refuses.
[[nodiscard]] AppError service_identity_credit_gate(const AppState& state, std::string_view organisation_id);

// The organisation check alone: passes while billing is not enforced; else refuses an
// unpaid subscription before reading any usage, then refuses once the greater of the
// recorded usage and `usage_floor_ucr` reaches allowance + spending limit.
[[nodiscard]] Result<void> usage_gate(const AppState& state, std::string_view organisation_id,
                                      std::int64_t usage_floor_ucr);

// The identity's cap and its usage in the current period; none when the acting
// principal is no service identity or the identity has no cap of its own.
[[nodiscard]] Result<std::optional<ServiceIdentityUsage>> service_identity_usage(
    const AppState& state, std::string_view organisation_id, const std::optional<ServiceIdentitySpender>& identity);

// The service-identity half: refuses once the greater of its usage and the floor
// reaches its cap. Applies in every billing mode.
[[nodiscard]] Result<void> service_identity_gate(const AppState& state, std::string_view organisation_id,
                                                 const std::optional<ServiceIdentitySpender>& identity,
                                                 std::int64_t usage_floor_ucr);

// Both checks with one floor: the organisation first, then, only when it passes, the
// acting service identity (none for a person or an agent).
[[nodiscard]] Result<void> subscription_gate(const AppState& state, std::string_view organisation_id,
                                             const std::optional<ServiceIdentitySpender>& identity,
                                             std::int64_t usage_floor_ucr);

}  // namespace rux::billing
