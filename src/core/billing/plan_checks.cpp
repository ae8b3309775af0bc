#include "core/billing/plan_checks.hpp"

#include <algorithm>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "core/app_state.hpp"
#include "core/billing/pricing.hpp"

namespace rux::billing {

static_assert(kMaxRecordBytes == 64 * 1024, "the refusal's text says 64 KB");

RecordLimits record_limits_of(PlanId plan) {
  switch (plan) {
    case PlanId::Free: return {1'000, 52'428'800};
    case PlanId::Business: return {10'000, 524'288'000};
    case PlanId::Enterprise: return {50'000, 2'147'483'648};
  }
  return {50'000, 2'147'483'648};
}

Result<void> check_record_limits(const AppState& state, const RecordWriteTarget& target,
                                 std::string_view stored_record, bool adds_record, const RecordWriteProbe& probe) {
  if (stored_record.size() > kMaxRecordBytes) {
    boost::json::object details;
    details["max"] = kMaxRecordBytes;
    return std::unexpected(AppError::validation("fields", "record_too_large", "a record is at most 64 KB as stored")
                               .with_details(std::move(details)));
  }
  if (probe.may_write_now && !probe.may_write_now())
    return std::unexpected(AppError::make(429, "rate_limited", "too many attempts, try again later"));
  if (!adds_record) return {};

  auto context = billing_context(state, target.organisation_id);
  if (!context) return std::unexpected(std::move(context.error()));
  RecordLimits limits = record_limits_of(context->enforced ? context->plan : PlanId::Enterprise);
  if (target.own_record_limit) limits.records = std::min(limits.records, *target.own_record_limit);

  CollectionCounts counts;
  if (probe.current_counts) {
    auto read = probe.current_counts();
    if (!read) return std::unexpected(std::move(read.error()));
    counts = *read;
  }
  std::uint64_t bytes_after = 0;
  if (__builtin_add_overflow(counts.bytes, static_cast<std::uint64_t>(stored_record.size()), &bytes_after))
    bytes_after = UINT64_MAX;
  if (counts.records >= limits.records || bytes_after > limits.bytes)
    return std::unexpected(AppError::make(
        409, "collection_full", "the collection holds as many records as it may; delete some or raise its limit"));
  return {};
}

Result<WorkflowPlanLimits> workflow_plan_limits(const AppState& state, std::string_view organisation_id,
                                                Timestamp run_start) {
  auto context = billing_context(state, organisation_id);
  if (!context) return std::unexpected(std::move(context.error()));
  const std::int64_t days = std::max<std::int64_t>(context->workflow_history_days, 1);
  return WorkflowPlanLimits{*context, run_start.plus_seconds(days * 86'400)};
}

Result<TriggerPlanCheck> trigger_plan_check(const AppState& state, std::string_view organisation_id) {
  auto context = billing_context(state, organisation_id);
  if (!context) return std::unexpected(std::move(context.error()));
  return TriggerPlanCheck{.allowed = !context->enforced || context->workflow_inbound_triggers,
                          .enforced = context->enforced,
                          .overage = context->overage,
                          .workflow_inbound_triggers = context->workflow_inbound_triggers};
}

Result<bool> chat_integrations_allowed(const AppState& state, std::string_view organisation_id) {
  auto context = billing_context(state, organisation_id);
  if (!context) return std::unexpected(std::move(context.error()));
  return !context->enforced || (context->chat_integrations && context->plan != PlanId::Free);
}

Result<CodeExecutionLimits> code_execution_limits(const AppState& state, std::string_view organisation_id,
                                                  std::span<const SizeName> available_sizes,
                                                  const InstallationSandboxLimits& installation) {
  auto context = billing_context(state, organisation_id);
  if (!context) return std::unexpected(std::move(context.error()));
  CodeExecutionLimits out{.tiers = {available_sizes.begin(), available_sizes.end()},
                          .sessions = installation.sessions,
                          .runs = installation.runs,
                          .apps = installation.apps};
  if (!context->enforced) return out;
  const CodeExecution& plan = plan_pricing(pricing().plans, context->plan).code_execution;
  std::erase_if(out.tiers, [&](const SizeName& size) { return std::ranges::find(plan.tiers, size) == plan.tiers.end(); });
  out.sessions = plan.sessions.value_or(installation.sessions);
  out.runs = plan.runs.value_or(installation.runs);
  out.apps = plan.apps.value_or(installation.apps);
  return out;
}

}  // namespace rux::billing
