// restoreSpace: a deleted space back to what it was before, active or archived, while
// its restore window is open (until an hour before purge_after). The chat-platform
// channels its deletion unbound stay unbound.
#include "core/app_state.hpp"
#include "core/domain/spaces/space_delete.hpp"
#include "core/events/build_event.hpp"
#include "core/identity/principal.hpp"
#include "core/identity/step_up.hpp"
#include "core/store/workspace_store.hpp"
#include "proto/event_messages.hpp"

namespace rux {

Result<WorkspaceView> restore_deleted_workspace(const AppState& state, const Principal& caller,
                                                std::string_view organisation_id, std::string_view workspace_id) {
  if (auto allowed = owners_only_error(caller, organisation_id); !allowed)
    return std::unexpected(std::move(allowed.error()));
  if (auto fresh = require_step_up(state, caller); !fresh) return std::unexpected(std::move(fresh.error()));

  auto loaded = state.stores.workspaces->get_workspace(organisation_id, workspace_id);
  if (!loaded) return std::unexpected(store::store_error_to_app_error(std::move(loaded.error())));
  if (!*loaded || !(*loaded)->deletion) return std::unexpected(AppError::not_found("deleted space"));
  const WorkspaceRecord& stored = **loaded;
  const WorkspaceDeletion deletion = *stored.deletion;

  const Timestamp now = state.clock->now();
  if (!(now < deletion.purge_after.plus_seconds(-kRestoreClosesBeforePurgeSeconds)))
    return std::unexpected(AppError::make(409, "purge_due",
                                          "its restore window has closed, and it's due to be deleted for good"));
  // The space's chat-platform channel bindings are unbound here, as archiving does, once
  // chat bindings are stored.

  WorkspaceRecord restored = stored;
  restored.deletion.reset();
  restored.status = deletion.active_before ? WorkspaceStatus::Active : WorkspaceStatus::Archived;
  restored.archived_at = deletion.active_before ? std::nullopt
                                                : std::optional<Timestamp>(stored.archived_at.value_or(deletion.deleted_at));
  restored.revision = stored.revision + 1;
  restored.updated_at = now;

  const events::EventStamper stamper{state.clock, state.ids};
  std::vector<OutboxEvent> events;
  events.push_back(events::build_event(
      stamper, caller.user_id(), organisation_id, stored.id,
      events::Payload::workspace_restored({.status = std::string(enum_text(restored.status))})));
  if (deletion.active_before)
    events.push_back(events::build_event(stamper, caller.user_id(), organisation_id, stored.id,
                                         events::Payload::workspace_unarchived({})));

  auto applied = state.stores.workspaces->restore_workspace(restored, deletion.purge_after, events);
  if (!applied) return std::unexpected(store::store_error_to_app_error(std::move(applied.error())));
  if (!*applied) return std::unexpected(AppError::not_found("deleted space"));

  auto access = authorize_workspace(state, caller, organisation_id, workspace_id, WorkspaceAction::View);
  if (!access) return std::unexpected(std::move(access.error()));
  return build_workspace_view(state, *access);
}

}  // namespace rux
