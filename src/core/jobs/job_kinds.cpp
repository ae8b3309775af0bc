#include "core/jobs/job_kinds.hpp"

#include <algorithm>
#include <array>

namespace rux::jobs {

namespace {

struct KindRow {
  std::string_view job_type;
  std::int64_t timeout_seconds;
  std::int32_t max_attempts;
};

// Grouped by limits, as the rows are easiest to check against each other.
constexpr auto kKinds = std::to_array<KindRow>({
    {"records.github_reconcile", 60, 3},
    {"triggers.fire", 60, 3},
    {"workflows.repair", 60, 3},
    {"notifications.email", 60, 5},
    {"push.send", 60, 8},
    {"workflows.draft", 120, 1},
    {"workflows.draft.v2", 120, 1},
    {"identity.sync", 120, 3},
    {"search.extract", 120, 3},
    {"asks.expire", 120, 8},
    {"chat.action", 120, 8},
    {"chat.mirror_out", 120, 8},
    {"chat.post", 120, 8},
    {"chat.teams_change", 120, 8},
    {"chat.teams_channel_change", 120, 8},
    {"chat.uninstall", 120, 8},
    {"conversation.queue_advance", 120, 8},
    {"billing.report_organisation_overage", 120, 10},
    {"billing.seats", 120, 10},
    {"billing.stripe_event", 120, 10},
    {"sandbox.pod_cleanup", 120, 25},
    {"connector.cache_sweep", 300, 3},
    {"connector.delta", 300, 3},
    {"connector.poll", 300, 3},
    {"workflows.code_summary", 300, 3},
    {"chat.inbound", 300, 5},
    {"records.github_comment", 300, 8},
    {"records.github_fetch", 300, 8},
    {"records.github_write", 300, 8},
    {"workflow.start", 300, 8},
    {"workflow.start.v2", 300, 8},
    {"workflow.start.v3", 300, 8},
    {"workflow.step.code.v1", 300, 8},
    {"workflow.step.agent.v1", 300, 8},
    {"workflow.step.ask.v1", 300, 8},
    {"workflow.step.post.v1", 300, 8},
    {"workflow.step.action.v1", 300, 8},
    {"workflow.step.record.v1", 300, 8},
    {"workflow.step.code.v2", 300, 8},
    {"workflow.step.agent.v2", 300, 8},
    {"workflow.step.ask.v2", 300, 8},
    {"workflow.step.post.v2", 300, 8},
    {"workflow.step.action.v2", 300, 8},
    {"workflow.step.record.v2", 300, 8},
    {"workflow.step.code.v3", 300, 8},
    {"workflow.step.agent.v3", 300, 8},
    {"workflow.step.ask.v3", 300, 8},
    {"workflow.step.post.v3", 300, 8},
    {"workflow.step.action.v3", 300, 8},
    {"workflow.step.record.v3", 300, 8},
    {"billing.report_overage", 600, 3},
    {"conversations.backfill_participants", 600, 3},
    {"conversations.fold_shared_threads", 600, 3},
    {"connector.fetch", 600, 8},
    {"connector.personal_access_sweep", 600, 25},
    {"file.scan", 600, 25},
    {"collections.pending_sweep", 900, 5},
    {"file.prune_versions", 900, 5},
    {"file.scan_sweep", 900, 5},
    {"model_credentials.pending_sweep", 900, 5},
    {"records.github_sync", 900, 5},
    {"retention.run", 900, 5},
    {"sandbox_environments.pending_sweep", 900, 5},
    {"share_workspaces.sweep", 900, 5},
    {"storage.orphan_sweep", 900, 5},
    {"users.erase", 900, 5},
    {"users.pending_sweep", 900, 5},
    {"email.send", 900, 8},
    {"chat.mirror_reconcile", 1800, 3},
    {"conversations.retention", 1800, 3},
    {"gdpr.export", 1800, 3},
    {"notifications.digest", 1800, 3},
    {"file.purge", 1800, 5},
    {"code.run", 2700, 3},
    {"code.run.reached", 2700, 3},
    {"agent.turn", 3600, 1},
    {"agent.workspace_turn", 3600, 1},
    {"collections.index_check", 3600, 5},
    {"collections.purge", 3600, 5},
    {"collections.reindex", 3600, 5},
    {"trash.purge", 3600, 5},
    {"workspace.purge", 3600, 5},
    {"chat.relay", 3900, 3},
    {"sandbox.environment_build", 5400, 2},
    {"chat.teams_install", 7200, 3},
    {"sandbox.agent_session", 18000, 5},
    {"sandbox.app", 18000, 5},
    {"sandbox.session", 18000, 5},
});
static_assert(kKinds.size() == 88, "the kinds table has 88 job types");
static_assert(std::ranges::all_of(kKinds, [](const KindRow& row) { return job_type_is_valid(row.job_type); }),
              "every kind obeys the job type rule");

}  // namespace

std::optional<KindLimits> job_kind_limits(std::string_view job_type) {
  for (const KindRow& row : kKinds)
    if (row.job_type == job_type) return KindLimits{std::chrono::seconds(row.timeout_seconds), row.max_attempts};
  return std::nullopt;
}

}  // namespace rux::jobs
