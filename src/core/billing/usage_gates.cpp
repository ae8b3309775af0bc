#include "core/billing/usage_gates.hpp"

#include <algorithm>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "base/time_text.hpp"
#include "core/app_state.hpp"
#include "core/store/billing_store.hpp"

namespace rux::billing {

namespace {

constexpr std::string_view kUsageLimitReached = "usage_limit_reached";

AppError usage_limit_reached(std::string_view message, std::string_view scope_type, Timestamp period_end,
                             bool can_raise_limit) {
  boost::json::object details;
  details["scope_type"] = scope_type;
  details["period_end"] = format_rfc3339(period_end);
  details["can_raise_limit"] = can_raise_limit;
  return AppError::make(402, kUsageLimitReached, message).with_details(std::move(details));
}

}  // namespace

std::optional<std::int64_t> service_identity_cap(const ServiceIdentitySpender& identity) {
  if (!identity.budget_ucr && !identity.limit_ucr) return std::nullopt;
  return saturating_add(identity.budget_ucr.value_or(0), identity.limit_ucr.value_or(0));
}

AppError billing_restricted_error() {
  return AppError::make(402, "billing_restricted",
                        "the organisation's subscription is unpaid; an admin can update the payment method in Billing");
}

AppError organisation_credit_gate(const BillingContext& context) {
  return usage_limit_reached("the organisation has used its AI credits and spending limit for this period",
                             "organisation", context.period.end, context.overage);
}

AppError service_identity_credit_gate(const AppState& state, std::string_view organisation_id) {
  auto context = billing_context(state, organisation_id);
  if (!context) return std::move(context.error());
  return usage_limit_reached("this service identity has used its AI credit budget for this period",
                             "service_identity", context->period.end, false);
}

Result<void> usage_gate(const AppState& state, std::string_view organisation_id, std::int64_t usage_floor_ucr) {
  auto context = billing_context(state, organisation_id);
  if (!context) return std::unexpected(std::move(context.error()));
  if (!context->enforced) return {};
  if (context->restricted) return std::unexpected(billing_restricted_error());
  auto used = period_usage(state, organisation_id, context->period.start);
  if (!used) return std::unexpected(std::move(used.error()));
  const std::int64_t effective = std::max(*used, usage_floor_ucr);
  const std::int64_t limit = saturating_add(context->allowance_ucr, context->spending_limit_ucr);
  if (effective < limit) return {};
  return std::unexpected(organisation_credit_gate(*context));
}

Result<std::optional<ServiceIdentityUsage>> service_identity_usage(
    const AppState& state, std::string_view organisation_id, const std::optional<ServiceIdentitySpender>& identity) {
  if (!identity) return std::nullopt;
  const auto cap = service_identity_cap(*identity);
  if (!cap) return std::nullopt;
  auto context = billing_context(state, organisation_id);
  if (!context) return std::unexpected(std::move(context.error()));
  auto usage = state.stores.billing->get_principal_usage(organisation_id, context->period.start, "service_identity",
                                                         identity->identity_id);
  if (!usage) return std::unexpected(store::store_error_to_app_error(std::move(usage.error())));
  return ServiceIdentityUsage{*cap, *usage ? (*usage)->used_ucr : 0};
}

Result<void> service_identity_gate(const AppState& state, std::string_view organisation_id,
                                   const std::optional<ServiceIdentitySpender>& identity,
                                   std::int64_t usage_floor_ucr) {
  auto usage = service_identity_usage(state, organisation_id, identity);
  if (!usage) return std::unexpected(std::move(usage.error()));
  if (!*usage) return {};
  if (std::max((*usage)->used_ucr, usage_floor_ucr) < (*usage)->cap_ucr) return {};
  return std::unexpected(service_identity_credit_gate(state, organisation_id));
}

Result<void> subscription_gate(const AppState& state, std::string_view organisation_id,
                               const std::optional<ServiceIdentitySpender>& identity, std::int64_t usage_floor_ucr) {
  if (auto org = usage_gate(state, organisation_id, usage_floor_ucr); !org) return org;
  return service_identity_gate(state, organisation_id, identity, usage_floor_ucr);
}

}  // namespace rux::billing
