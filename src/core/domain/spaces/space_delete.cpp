#include "core/domain/spaces/space_delete.hpp"

#include <algorithm>

#include "core/app_state.hpp"
#include "core/domain/organisations/organisation_admin.hpp"
#include "core/domain/spaces/space_rules.hpp"
#include "core/events/build_event.hpp"
#include "core/identity/principal.hpp"
#include "core/identity/step_up.hpp"
#include "core/store/workspace_store.hpp"
#include "proto/event_messages.hpp"

namespace rux {
namespace {

AppError forbidden(std::string_view message) { return AppError::make(403, "forbidden", message); }

events::Timestamp event_time(Timestamp t) { return events::Timestamp{t.seconds, static_cast<std::int32_t>(t.nanos)}; }

// The work that still runs in a deleted space is stopped here: its chat-platform
// bindings, app instances, the assistant's running turns and open asks, its flow runs
// and the share spaces made from it. The desktop keeps none of them yet, so nothing
// runs and there is nothing to stop; each step will act only on what still runs, so the
// daily pass can repeat it.
Result<void> stop_work_of_deleted_space(const AppState&, const WorkspaceRecord&) { return {}; }

}  // namespace

DeletedWorkspace deleted_workspace_view(const WorkspaceRecord& record) {
  const WorkspaceDeletion deletion = record.deletion.value_or(WorkspaceDeletion{});
  return DeletedWorkspace{.id = record.id,
                          .organisation_id = record.organisation_id,
                          .name = record.name,
                          .colour = record.colour,
                          .status_before = deletion.active_before ? WorkspaceStatus::Active : WorkspaceStatus::Archived,
                          .deleted_at = deletion.deleted_at,
                          .deleted_by = deletion.deleted_by,
                          .purge_after = deletion.purge_after};
}

Result<void> owners_only_error(const Principal& caller, std::string_view organisation_id) {
  if (auto admin = require_organisation_admin(caller, organisation_id); !admin) return admin;
  if (caller.organisation_id() != organisation_id)
    return std::unexpected(forbidden("only the organisation's own owners and admins delete and restore its spaces"));
  return {};
}

std::vector<OutboxEvent> workspace_deletion_events(const AppState& state, std::optional<std::string_view> actor_user_id,
                                                   const WorkspaceRecord& deleted) {
  const events::EventStamper stamper{state.clock, state.ids};
  std::vector<OutboxEvent> out;
  const WorkspaceDeletion& deletion = *deleted.deletion;
  if (deletion.active_before)
    out.push_back(events::build_event(stamper, actor_user_id, deleted.organisation_id, deleted.id,
                                      events::Payload::workspace_archived({})));
  out.push_back(events::build_event(stamper, actor_user_id, deleted.organisation_id, deleted.id,
                                    events::Payload::workspace_deleted({.purge_after = event_time(deletion.purge_after)})));
  return out;
}

Result<DeletionWrite> record_workspace_deletion(const AppState& state, WorkspaceRecord loaded,
                                                std::string_view deleted_by, Timestamp now, bool if_match_given) {
  WorkspaceRecord current = std::move(loaded);
  for (int attempt = 0; attempt < kDeletionWriteTries; ++attempt) {
    WorkspaceRecord next = current;
    if (!current.deletion) {
      const bool active = current.status == WorkspaceStatus::Active;
      next.deletion = WorkspaceDeletion{.deleted_at = now,
                                        .deleted_by = std::string(deleted_by),
                                        .purge_after = now.plus_seconds(kWorkspaceRestoreWindowSeconds),
                                        .active_before = active};
      next.status = WorkspaceStatus::Archived;
      if (active) next.archived_at = now;
      next.revision = current.revision + 1;
      next.updated_at = now;
    }
    const auto events = workspace_deletion_events(state, next.deletion->deleted_by, next);
    auto applied = state.stores.workspaces->mark_workspace_deleted(next, current.revision, events);
    if (!applied) return std::unexpected(store::store_error_to_app_error(std::move(applied.error())));
    if (*applied) {
      // The app gateway's frontend grants that the deletion ends are dropped here once
      // an app gateway exists.
      return DeletionWrite{std::move(next), false};
    }
    auto reread = state.stores.workspaces->get_workspace(current.organisation_id, current.id);
    if (!reread) return std::unexpected(store::store_error_to_app_error(std::move(reread.error())));
    if (!*reread) return std::unexpected(workspace_not_found());
    if (!(*reread)->deletion && if_match_given) return DeletionWrite{std::nullopt, true};
    current = std::move(**reread);
  }
  return std::unexpected(
      AppError::make(409, "conflict", "the space kept changing while it was being deleted; try again"));
}

Result<DeleteOutcome> delete_workspace(const AppState& state, const Principal& caller, std::string_view organisation_id,
                                       std::string_view workspace_id, std::optional<std::string_view> if_match) {
  if (auto allowed = owners_only_error(caller, organisation_id); !allowed)
    return std::unexpected(std::move(allowed.error()));
  if (auto fresh = require_step_up(state, caller); !fresh) return std::unexpected(std::move(fresh.error()));
  auto shared = shared_import_workspace_ids(state, organisation_id);
  if (!shared) return std::unexpected(std::move(shared.error()));

  auto loaded = state.stores.workspaces->get_workspace(organisation_id, workspace_id);
  if (!loaded) return std::unexpected(store::store_error_to_app_error(std::move(loaded.error())));
  if (!*loaded) return std::unexpected(workspace_not_found());
  WorkspaceRecord record = std::move(**loaded);

  auto current_view = [&]() -> Result<DeleteOutcome> {
    auto access = resolve_workspace_access(state, caller, organisation_id, workspace_id);
    if (!access) return std::unexpected(std::move(access.error()));
    auto view = build_workspace_view(state, *access);
    if (!view) return std::unexpected(std::move(view.error()));
    return DeleteOutcome{std::nullopt, std::move(*view)};
  };
  if (!record.deletion && !if_match_matches(if_match, record.revision)) return current_view();
  if (record.is_default)
    return std::unexpected(
        AppError::make(409, "default_workspace", "the organisation's default space can't be deleted"));
  if (!record.deletion && shared->contains(record.id))
    return std::unexpected(AppError::make(409, "shared_import",
                                          "other spaces use this import space's agents, so it can't be deleted"));

  auto written = record_workspace_deletion(state, std::move(record), caller.user_id(), state.clock->now(),
                                           if_match.has_value());
  if (!written) return std::unexpected(std::move(written.error()));
  if (written->precondition_failed) return current_view();
  if (auto stopped = stop_work_of_deleted_space(state, *written->record); !stopped)
    return std::unexpected(std::move(stopped.error()));
  return DeleteOutcome{deleted_workspace_view(*written->record), std::nullopt};
}

Result<DeletedWorkspaceList> list_deleted_workspaces(const AppState& state, const Principal& caller,
                                                     std::string_view organisation_id) {
  if (auto allowed = owners_only_error(caller, organisation_id); !allowed)
    return std::unexpected(std::move(allowed.error()));
  auto records = state.stores.workspaces->list_workspaces(organisation_id);
  if (!records) return std::unexpected(store::store_error_to_app_error(std::move(records.error())));
  DeletedWorkspaceList out;
  for (const WorkspaceRecord& r : *records)
    if (r.deletion) out.items.push_back(deleted_workspace_view(r));
  std::stable_sort(out.items.begin(), out.items.end(), [](const DeletedWorkspace& a, const DeletedWorkspace& b) {
    if (a.purge_after != b.purge_after) return a.purge_after < b.purge_after;
    return a.id < b.id;
  });
  return out;
}

}  // namespace rux
