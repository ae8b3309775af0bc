#include "core/domain/spaces/space_archive.hpp"

#include "core/app_state.hpp"
#include "core/events/build_event.hpp"
#include "core/identity/principal.hpp"
#include "core/store/workspace_store.hpp"
#include "proto/event_messages.hpp"

namespace rux {

Result<WorkspaceView> set_workspace_archived(const AppState& state, const Principal& caller,
                                             std::string_view organisation_id, std::string_view workspace_id,
                                             bool archived) {
  auto access = authorize_workspace(state, caller, organisation_id, workspace_id, WorkspaceAction::Archive);
  if (!access) return std::unexpected(std::move(access.error()));
  const WorkspaceRecord& stored = access->record;
  if (archived && stored.is_default)
    return std::unexpected(
        AppError::make(409, "default_workspace", "the organisation's default space can't be archived"));

  const WorkspaceStatus wanted = archived ? WorkspaceStatus::Archived : WorkspaceStatus::Active;
  if (stored.status != wanted) {
    const Timestamp now = state.clock->now();
    WorkspaceRecord next = stored;
    next.status = wanted;
    next.archived_at = archived ? std::optional<Timestamp>(now) : std::nullopt;
    next.revision = stored.revision + 1;
    next.updated_at = now;
    const events::EventStamper stamper{state.clock, state.ids};
    const OutboxEvent event = events::build_event(
        stamper, caller.user_id(), organisation_id, stored.id,
        archived ? events::Payload::workspace_archived({}) : events::Payload::workspace_unarchived({}));
    auto written = state.stores.workspaces->update_workspace(next, std::nullopt, std::span(&event, 1));
    if (!written) return std::unexpected(store::store_error_to_app_error(std::move(written.error())));
    // The app gateway's frontend grants that the change ends are dropped here once an
    // app gateway exists; the desktop has none.
  }
  // Archiving unbinds the space's chat-platform channel bindings here once chat
  // bindings are stored; the desktop keeps none, so there is nothing to unbind.

  auto after = resolve_workspace_access(state, caller, organisation_id, workspace_id);
  if (!after) return std::unexpected(std::move(after.error()));
  return build_workspace_view(state, *after);
}

}  // namespace rux
