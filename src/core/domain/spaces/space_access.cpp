#include "core/domain/spaces/space_access.hpp"

#include "core/app_state.hpp"
#include "core/identity/principal.hpp"
#include "core/store/workspace_store.hpp"

namespace rux {
namespace {

bool is_organisation_admin(const WorkspaceAccess& a) {
  return a.organisation_role == UserRole::Owner || a.organisation_role == UserRole::Admin;
}

bool is_content_action(WorkspaceAction action) {
  switch (action) {
    case WorkspaceAction::ReadContent:
    case WorkspaceAction::EditContent:
    case WorkspaceAction::CancelRun:
    case WorkspaceAction::PurgeTrash:
    case WorkspaceAction::Converse: return true;
    default: return false;
  }
}

bool refused_when_read_only(WorkspaceAction action) {
  switch (action) {
    case WorkspaceAction::Manage:
    case WorkspaceAction::ManageMembers:
    case WorkspaceAction::EditContent:
    case WorkspaceAction::PurgeTrash:
    case WorkspaceAction::Converse: return true;
    default: return false;
  }
}

bool role_at_least(const std::optional<WorkspaceRole>& role, WorkspaceRole least) {
  return role && static_cast<int>(*role) >= static_cast<int>(least);
}

// Who may, by role. Organisation admins without a space role never reach this for a
// content action (rule 2 answered them).
bool role_allows(const WorkspaceAccess& a, WorkspaceAction action) {
  const bool admin = is_organisation_admin(a);
  const auto& role = a.workspace_role;
  switch (action) {
    case WorkspaceAction::View: return true;
    case WorkspaceAction::ReadDetails: return admin || role.has_value();
    case WorkspaceAction::Manage:
    case WorkspaceAction::ManageMembers: return admin || role == WorkspaceRole::Admin;
    case WorkspaceAction::Archive: return admin;
    case WorkspaceAction::SelfJoin: return admin && !role;
    case WorkspaceAction::Leave:
    case WorkspaceAction::ReadContent:
    case WorkspaceAction::Converse: return role.has_value();
    case WorkspaceAction::EditContent:
    case WorkspaceAction::CancelRun: return role_at_least(role, WorkspaceRole::Editor);
    case WorkspaceAction::PurgeTrash: return role == WorkspaceRole::Admin;
  }
  return false;
}

Result<void> shared_import_rule(const WorkspaceAccess& a) {
  if (a.shared_import && !is_organisation_admin(a) && !a.platform_admin)
    return std::unexpected(AppError::make(403, "shared_import_admins_only",
                                          "this import space configures agents other spaces use; only organisation "
                                          "owners and admins change it"));
  return {};
}

// Rule 1: what a reach grant decides alone, when it does.
std::optional<Result<void>> reach_answer(const WorkspaceAccess& a, WorkspaceAction action) {
  if (!a.reach || a.read_only) return std::nullopt;
  const ReachGrant& g = *a.reach;
  switch (action) {
    case WorkspaceAction::ReadContent:
      if (g.read || (g.drop_box_operation && g.drop_box_reads)) return Result<void>{};
      break;
    case WorkspaceAction::EditContent:
      if (g.read_write || (g.write && g.drop_box_operation)) return shared_import_rule(a);
      break;
    case WorkspaceAction::PurgeTrash:
      if (g.read_write) return shared_import_rule(a);
      break;
    default: break;
  }
  return std::nullopt;
}

}  // namespace

AppError workspace_not_found() { return AppError::not_found("space"); }

Result<void> check_workspace_action(const WorkspaceAccess& a, WorkspaceAction action) {
  if (auto granted = reach_answer(a, action)) return std::move(*granted);

  const bool admin = is_organisation_admin(a);
  const bool outsider = !admin && !a.workspace_role;
  if (outsider && (!a.platform_admin || is_content_action(action))) return std::unexpected(workspace_not_found());
  if (admin && !a.workspace_role && is_content_action(action))
    return std::unexpected(
        AppError::make(403, "workspace_content_restricted", "join this space to see its files and chats"));

  if (action == WorkspaceAction::SelfJoin && a.workspace_role)
    return std::unexpected(AppError::make(409, "already_member", "you are already a member of this space"));
  if (!role_allows(a, action)) {
    if (outsider) return std::unexpected(workspace_not_found());
    return std::unexpected(AppError::make(403, "forbidden", "your role in this space doesn't allow this"));
  }

  if (a.read_only && refused_when_read_only(action))
    return std::unexpected(AppError::make(409, "workspace_archived", "this space is archived and read-only"));

  switch (action) {
    case WorkspaceAction::EditContent:
    case WorkspaceAction::CancelRun:
    case WorkspaceAction::PurgeTrash: return shared_import_rule(a);
    default: return {};
  }
}

bool workspace_action_allowed(const WorkspaceAccess& access, WorkspaceAction action) {
  return check_workspace_action(access, action).has_value();
}

Result<bool> is_workspace_live(const AppState&, const WorkspaceRecord& record) {
  // The share-space step (a share space dies with its parent) joins here with the
  // sharing store; until app links exist no space is a share space.
  return !record.deletion.has_value();
}

Result<std::optional<WorkspaceRecord>> workspace_deletion_state(const AppState& state,
                                                                std::string_view organisation_id,
                                                                std::string_view workspace_id) {
  auto stored = state.stores.workspaces->get_workspace(organisation_id, workspace_id);
  if (!stored) return std::unexpected(store::store_error_to_app_error(std::move(stored.error())));
  if (!*stored) return std::optional<WorkspaceRecord>();
  auto live = is_workspace_live(state, **stored);
  if (!live) return std::unexpected(std::move(live.error()));
  if (!*live) return std::optional<WorkspaceRecord>();
  return std::move(*stored);
}

Result<std::set<std::string, std::less<>>> shared_import_workspace_ids(const AppState&, std::string_view) {
  // The import list and the default import are the package store's; none exist yet.
  return std::set<std::string, std::less<>>{};
}

Result<WorkspaceAccess> resolve_workspace_access(const AppState& state, const Principal& caller,
                                                 std::string_view organisation_id, std::string_view workspace_id) {
  if (auto match = ensure_organisation_match(caller, organisation_id); !match)
    return std::unexpected(std::move(match.error()));
  auto live = workspace_deletion_state(state, organisation_id, workspace_id);
  if (!live) return std::unexpected(std::move(live.error()));
  if (!*live) return std::unexpected(workspace_not_found());

  WorkspaceAccess access;
  access.record = std::move(**live);
  if (caller.organisation_id() == organisation_id) {
    auto member = state.stores.workspaces->get_member(organisation_id, workspace_id, caller.user_id());
    if (!member) return std::unexpected(store::store_error_to_app_error(std::move(member.error())));
    if (*member) access.workspace_role = (*member)->workspace_role;
    access.organisation_role = caller.user.role;
  }
  access.platform_admin = caller.acts_as_platform_admin();
  access.read_only = access.record.deletion.has_value() || access.record.status == WorkspaceStatus::Archived;
  auto shared = shared_import_workspace_ids(state, organisation_id);
  if (!shared) return std::unexpected(std::move(shared.error()));
  access.shared_import = shared->contains(access.record.id);
  return access;
}

Result<WorkspaceAccess> authorize_workspace(const AppState& state, const Principal& caller,
                                            std::string_view organisation_id, std::string_view workspace_id,
                                            WorkspaceAction action) {
  auto access = resolve_workspace_access(state, caller, organisation_id, workspace_id);
  if (!access) return access;
  if (auto allowed = check_workspace_action(*access, action); !allowed)
    return std::unexpected(std::move(allowed.error()));
  return access;
}

}  // namespace rux
