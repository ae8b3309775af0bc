#include "core/domain/spaces/space_maintenance.hpp"

#include <set>
#include <utility>

#include <boost/json/object.hpp>

#include "core/app_state.hpp"
#include "core/domain/spaces/space_access.hpp"
#include "core/domain/spaces/space_delete.hpp"
#include "core/events/build_event.hpp"
#include "core/jobs/job_handler.hpp"
#include "core/jobs/job_queue.hpp"
#include "core/store/organisation_store.hpp"
#include "core/store/workspace_store.hpp"
#include "proto/event_messages.hpp"

namespace rux {
namespace {

constexpr std::uint32_t kOrganisationPage = 100;

std::int64_t utc_day(Timestamp t) {
  return t.seconds >= 0 ? t.seconds / kWorkspaceMaintenanceIntervalSeconds
                        : -((-t.seconds - 1) / kWorkspaceMaintenanceIntervalSeconds) - 1;
}

// The deletion written again as it stands: the store accepts the same deletion without
// change, and records it (with its events) where the deletion list had lost it.
Result<bool> reapply_deletion(const AppState& state, const WorkspaceRecord& record) {
  const auto events = workspace_deletion_events(state, record.deletion->deleted_by, record);
  auto applied = state.stores.workspaces->mark_workspace_deleted(record, record.revision, events);
  if (!applied) return std::unexpected(store::store_error_to_app_error(std::move(applied.error())));
  return *applied;
}

// What a deleted space's follow-up does: the deletion re-applied, then the chat
// unbinding, the app instances and sandbox sessions stopped and the work still running
// in it ended. The desktop keeps none of those yet; re-applying is all there is.
Result<void> finish_workspace_deletion(const AppState& state, const WorkspaceRecord& record) {
  auto applied = reapply_deletion(state, record);
  if (!applied) return std::unexpected(std::move(applied.error()));
  return {};
}

// What a due space holds besides its record and members: connections, share links,
// channels, apps, sandboxes, mounts, conversations, collections, flows, files and
// packages. The subsystems that keep them remove them here as they come; a space that
// became an import space other spaces use is refused and kept.
Result<void> purge_workspace_content(const AppState& state, const WorkspaceRecord& record) {
  auto shared = shared_import_workspace_ids(state, record.organisation_id);
  if (!shared) return std::unexpected(std::move(shared.error()));
  if (shared->contains(record.id))
    return std::unexpected(AppError::make(409, "shared_import",
                                          "the space became an import space other spaces use, so it isn't purged"));
  return {};
}

void repair_pass(const AppState& state, MaintenanceReport& report) {
  auto entries = state.stores.workspaces->list_workspace_deletions();
  if (!entries) {
    ++report.failures;
    return;
  }
  std::set<std::pair<std::string, std::string>> listed;
  for (const auto& e : *entries) listed.emplace(e.organisation_id, e.workspace_id);

  store::PageRequest page{std::nullopt, kOrganisationPage};
  for (;;) {
    auto organisations = state.stores.organisations->list_organisations(page);
    if (!organisations) {
      ++report.failures;
      return;
    }
    for (const OrganisationRecord& organisation : organisations->items) {
      auto spaces = state.stores.workspaces->list_workspaces(organisation.id);
      if (!spaces) {
        ++report.failures;
        return;
      }
      for (const WorkspaceRecord& space : *spaces) {
        if (!space.deletion || listed.contains({space.organisation_id, space.id})) continue;
        auto applied = reapply_deletion(state, space);
        if (!applied) {
          ++report.failures;
          return;
        }
        if (*applied) ++report.repaired;
      }
    }
    if (!organisations->next_cursor) return;
    page.cursor = std::move(organisations->next_cursor);
  }
}

void purge_pass(const AppState& state, Timestamp now, MaintenanceReport& report) {
  auto entries = state.stores.workspaces->list_workspace_deletions();
  if (!entries) {
    ++report.failures;
    return;
  }
  const events::EventStamper stamper{state.clock, state.ids};
  for (const store::WorkspaceDeletionItem& entry : *entries) {
    auto loaded = state.stores.workspaces->get_workspace(entry.organisation_id, entry.workspace_id);
    if (!loaded) {
      ++report.failures;
      continue;
    }
    if (!*loaded || !(*loaded)->deletion) continue;  // purged or restored meanwhile
    const WorkspaceRecord& record = **loaded;

    if (now < entry.purge_after) {
      if (finish_workspace_deletion(state, record)) {
        ++report.followed_up;
      } else {
        ++report.failures;
      }
      continue;
    }
    if (now < record.deletion->purge_after) continue;  // deleted again since, with a later window
    if (!purge_workspace_content(state, record)) {
      ++report.failures;
      continue;
    }
    const OutboxEvent purged = events::build_event(stamper, std::nullopt, record.organisation_id, record.id,
                                                   events::Payload::workspace_purged({}));
    auto removed = state.stores.workspaces->purge_workspace(record, std::span(&purged, 1));
    if (!removed) {
      ++report.failures;
    } else if (*removed) {
      ++report.purged;
    }
  }
}

class WorkspaceMaintenanceHandler final : public jobs::JobHandler {
 public:
  explicit WorkspaceMaintenanceHandler(ExpiredRowsCleanup expired_rows) : expired_rows_(std::move(expired_rows)) {}

  jobs::JobPolicy policy() const override { return jobs::kinds_table_policy(kWorkspaceMaintenanceJob, 1); }

  jobs::RunOutcome run(jobs::JobContext& context, const boost::json::value&) override {
    const AppState& state = *context.app_context;
    const Timestamp now = state.clock->now();
    // The successor first: it is keyed by its day, so a retry of this run queues the
    // same one again.
    Timestamp next = context.snapshot->not_before.value_or(now).plus_seconds(kWorkspaceMaintenanceIntervalSeconds);
    if (next <= now) next = now.plus_seconds(kWorkspaceMaintenanceIntervalSeconds);
    if (state.job_queue && !enqueue_workspace_maintenance(*state.job_queue, next, now))
      return jobs::RunOutcome::error("the next maintenance pass couldn't be queued");

    const MaintenanceReport report = run_workspace_maintenance(state, expired_rows_);
    boost::json::object result;
    result["repaired"] = report.repaired;
    result["followed_up"] = report.followed_up;
    result["purged"] = report.purged;
    result["failures"] = report.failures;
    return jobs::RunOutcome::succeeded(std::move(result));
  }

 private:
  ExpiredRowsCleanup expired_rows_;
};

}  // namespace

MaintenanceReport run_workspace_maintenance(const AppState& state, const ExpiredRowsCleanup& expired_rows) {
  MaintenanceReport report;
  if (expired_rows && !expired_rows(state.clock->now())) ++report.failures;
  const Timestamp now = state.clock->now();
  repair_pass(state, report);
  purge_pass(state, now, report);
  return report;
}

std::string workspace_maintenance_key(Timestamp at) {
  std::string key(kWorkspaceMaintenanceJob);
  key += ':';
  key += std::to_string(utc_day(at));
  return key;
}

bool enqueue_workspace_maintenance(jobs::JobQueue& queue, Timestamp at, Timestamp now) {
  jobs::NewJob job;
  job.job_type = std::string(kWorkspaceMaintenanceJob);
  job.payload = boost::json::object{};
  job.idempotency_key = workspace_maintenance_key(at);
  if (now < at) job.delay = std::chrono::milliseconds(at.unix_millis() - now.unix_millis());
  return queue.enqueue(std::move(job)).has_value();
}

std::shared_ptr<jobs::JobHandler> workspace_maintenance_handler(ExpiredRowsCleanup expired_rows) {
  return std::make_shared<WorkspaceMaintenanceHandler>(std::move(expired_rows));
}

}  // namespace rux
