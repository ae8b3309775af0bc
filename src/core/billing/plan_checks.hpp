// Plan limit checks: besides AI credits, the plan limits what an organisation may hold
// and run. Each check reads the current BillingContext and answers a refusal or the
// limits for the caller to apply. The record, trigger, chat-integration and
// code-execution checks use the plan only while billing is enforced; with billing off
// they fall back to the most generous row or to the installation's own limits. The flow
// history length follows the plan in every case.
//
// The checks read without locks: two writes that pass the count check at once may take
// a collection one record past its limit.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"
#include "base/size_name.hpp"
#include "core/billing/billing_context.hpp"

namespace rux::billing {

// One record is at most this many bytes as stored (its JSON text), whatever the plan.
inline constexpr std::size_t kMaxRecordBytes = 65'536;

// Per collection, by the effective plan (the context's plan while enforced, else the
// Enterprise row). Constants of the system, not entries of the pricing table.
struct RecordLimits {
  std::uint64_t records = 0;
  std::uint64_t bytes = 0;
};
[[nodiscard]] RecordLimits record_limits_of(PlanId plan);

// The collection a record write goes to.
struct RecordWriteTarget {
  std::string organisation_id;
  std::string workspace_id;
  std::string collection;
  std::optional<std::uint64_t> own_record_limit;  // the definition's lower limit, if any
};

// A collection's current record count and stored bytes; a collection without records
// has none of either.
struct CollectionCounts {
  std::uint64_t records = 0;
  std::uint64_t bytes = 0;
};

// What the check asks the records subsystem, in this order and only when it gets that
// far: whether the collection's write rate allows another write now, and the
// collection's current counts.
struct RecordWriteProbe {
  std::function<bool()> may_write_now;
  std::function<Result<CollectionCounts>()> current_counts;
};

// In order: the record's size (422 validation_failed, reason record_too_large, before
// anything else is asked); the write rate (429 rate_limited); an update or move passes
// without the plan; then the plan's and the definition's limits against the current
// counts (409 collection_full). Exactly the byte limit after the write is accepted.
[[nodiscard]] Result<void> check_record_limits(const AppState& state, const RecordWriteTarget& target,
                                               std::string_view stored_record, bool adds_record,
                                               const RecordWriteProbe& probe);

struct WorkflowPlanLimits {
  BillingContext context;
  Timestamp history_until;  // the run's history is kept until then
};
// The run's history deadline: `run_start` plus the plan's history days, at least one.
[[nodiscard]] Result<WorkflowPlanLimits> workflow_plan_limits(const AppState& state, std::string_view organisation_id,
                                                              Timestamp run_start);

struct TriggerPlanCheck {
  bool allowed = false;  // inbound (webhook and e-mail) triggers may be used
  bool enforced = false;
  bool overage = false;
  bool workflow_inbound_triggers = false;
};
[[nodiscard]] Result<TriggerPlanCheck> trigger_plan_check(const AppState& state, std::string_view organisation_id);

// Not enforced, or a paid plan that includes them.
[[nodiscard]] Result<bool> chat_integrations_allowed(const AppState& state, std::string_view organisation_id);

// The installation's own sandbox caps.
struct InstallationSandboxLimits {
  std::uint32_t sessions = 0;
  std::uint32_t runs = 0;
  std::uint32_t apps = 0;
};

struct CodeExecutionLimits {
  std::vector<SizeName> tiers;  // the available sizes the organisation may use, in the installation's order
  std::uint32_t sessions = 0;
  std::uint32_t runs = 0;
  std::uint32_t apps = 0;
};
// While enforced: the available sizes the plan lists and the plan's caps where it sets
// them; otherwise every available size and the installation's caps.
[[nodiscard]] Result<CodeExecutionLimits> code_execution_limits(const AppState& state,
                                                                std::string_view organisation_id,
                                                                std::span<const SizeName> available_sizes,
                                                                const InstallationSandboxLimits& installation);

}  // namespace rux::billing
