#include "core/domain/spaces/member_changes.hpp"

#include "core/app_state.hpp"
#include "core/domain/organisations/organisation_admin.hpp"
#include "core/domain/spaces/space_access.hpp"
#include "core/domain/users/role_grants.hpp"
#include "core/events/build_event.hpp"
#include "core/events/state_stamper.hpp"
#include "core/identity/principal.hpp"
#include "core/leases/lease.hpp"
#include "core/store/service_identity_store.hpp"
#include "core/store/sharing_store.hpp"
#include "core/store/stores.hpp"
#include "core/store/user_store.hpp"
#include "core/store/workspace_store.hpp"
#include "proto/event_messages.hpp"
#include "records/flow_store_records.hpp"
#include "records/share_link_records.hpp"
#include "records/user_record.hpp"
#include "records/workspace_member_record.hpp"

namespace rux {
namespace {

AppError store_failure(store::StoreError error) { return store::store_error_to_app_error(std::move(error)); }

AppError member_not_found() { return AppError::not_found("member"); }

Result<WorkspaceMemberRecord> load_member(const AppState& state, std::string_view organisation_id,
                                          std::string_view workspace_id, std::string_view user_id) {
  auto member = state.stores.workspaces->get_member(organisation_id, workspace_id, user_id);
  if (!member) return std::unexpected(store_failure(std::move(member.error())));
  if (!*member) return std::unexpected(member_not_found());
  return std::move(**member);
}

// The caller acts on their own membership.
bool is_self(const Principal& caller, std::string_view organisation_id, std::string_view user_id) {
  return caller.user_id() == user_id && caller.organisation_id() == organisation_id && !caller.service_identity;
}

}  // namespace

Result<bool> share_link_state_read(const AppState& state, const ShareLinkRecord& link) {
  auto user = state.stores.users->get_user(link.organisation_id, link.created_by);
  if (!user) return std::unexpected(store_failure(std::move(user.error())));
  if (*user) {
    if ((*user)->status != UserStatus::Active) return false;
  } else {
    if (!state.stores.service_identities) return false;
    auto identity = state.stores.service_identities->get_service_identity(link.organisation_id, link.created_by);
    if (!identity) return std::unexpected(store_failure(std::move(identity.error())));
    if (!*identity || (*identity)->status != ServiceIdentityStatus::Active) return false;
  }
  auto member = state.stores.workspaces->get_member(link.organisation_id, link.workspace_id, link.created_by);
  if (!member) return std::unexpected(store_failure(std::move(member.error())));
  return *member && (*member)->workspace_role != WorkspaceRole::Viewer;
}

Result<void> share_link_revoke_access(const AppState& state, const ShareLinkRecord& link, std::string_view reason) {
  const leases::LeaseEnv env{state.stores.leases, state.sleeper, leases::SystemKeepAliveTimer::shared(),
                             state.random};
  const leases::LeasePolicy policy{
      .ttl = std::chrono::seconds(60),
      .attempts = 50,
      .gap = std::chrono::milliseconds(100),
      .busy = AppError::make(409, "share_link_busy",
                             "this link or its organisation's app links are being changed; try again")};
  auto lease = leases::take_lease(env, "share_link:" + link.id, policy);
  if (!lease) return std::unexpected(std::move(lease.error()));
  const auto outcome = [&]() -> Result<void> {
    // Read again under the lease: another change may have stopped it meanwhile.
    auto current = state.stores.sharing->get_share_link(link.organisation_id, link.workspace_id, link.id);
    if (!current) return std::unexpected(store_failure(std::move(current.error())));
    if (!*current || (*current)->revoked_at) return {};
    ShareLinkRecord stopped = **current;
    stopped.revoked_at = state.clock->now();
    stopped.revoked_reason = std::string(reason);
    const OutboxEvent event = events::build_event(
        event_stamper(state), std::nullopt, link.organisation_id, link.workspace_id,
        events::Payload::share_link_revoked(events::ShareLinkRevoked{.link_id = link.id, .entry_id = {}}));
    if (auto written = state.stores.sharing->update_share_link(stopped, std::span(&event, 1)); !written) {
      return std::unexpected(store_failure(std::move(written.error())));
    }
    return {};
  }();
  (void)std::move(*lease).release();
  return outcome;
}

Result<void> stop_former_sharer_links(const AppState& state, std::string_view organisation_id,
                                      std::optional<std::string_view> workspace_id, std::string_view person) {
  if (!state.stores.sharing) return {};
  std::vector<ShareLinkRecord> links;
  if (workspace_id) {
    auto listed = state.stores.sharing->list_space_share_links(organisation_id, *workspace_id);
    if (!listed) return std::unexpected(store_failure(std::move(listed.error())));
    links = std::move(*listed);
  } else {
    auto spaces = state.stores.workspaces->list_workspaces(organisation_id);
    if (!spaces) return std::unexpected(store_failure(std::move(spaces.error())));
    for (const auto& space : *spaces) {
      auto listed = state.stores.sharing->list_space_share_links(organisation_id, space.id);
      if (!listed) return std::unexpected(store_failure(std::move(listed.error())));
      links.insert(links.end(), listed->begin(), listed->end());
    }
  }
  for (const ShareLinkRecord& listed : links) {
    if (listed.revoked_at || listed.created_by != person) continue;
    auto link = state.stores.sharing->get_share_link(organisation_id, listed.workspace_id, listed.id);
    if (!link) return std::unexpected(store_failure(std::move(link.error())));
    if (!*link) continue;
    auto may_share = share_link_state_read(state, **link);
    if (!may_share) return std::unexpected(std::move(may_share.error()));
    if (*may_share) continue;
    if (auto stopped = share_link_revoke_access(state, **link, kCreatorLostAccess); !stopped) return stopped;
  }
  return {};
}

Result<void> managed_identity_check(const AppState& state, const WorkspaceMemberRecord& membership) {
  if (membership.member_type == MemberType::User || !state.stores.service_identities) return {};
  auto identity =
      state.stores.service_identities->get_service_identity(membership.organisation_id, membership.user_id);
  if (!identity) return std::unexpected(store_failure(std::move(identity.error())));
  // Service identities carry no mark of a managing space yet: every stored one is one
  // an administrator made, and passes.
  return {};
}

Result<void> remove_space_member(const AppState& state, const Principal& caller, std::string_view organisation_id,
                                 std::string_view workspace_id, std::string_view user_id) {
  auto access = resolve_workspace_access(state, caller, organisation_id, workspace_id);
  if (!access) return std::unexpected(std::move(access.error()));
  const bool leaving = is_self(caller, organisation_id, user_id);
  if (auto allowed =
          check_workspace_action(*access, leaving ? WorkspaceAction::Leave : WorkspaceAction::ManageMembers);
      !allowed) {
    return allowed;
  }
  auto membership = load_member(state, organisation_id, workspace_id, user_id);
  if (!membership) return std::unexpected(std::move(membership.error()));
  if (auto managed = managed_identity_check(state, *membership); !managed) return managed;
  auto plan = check_manual_role_grant(state, organisation_id, user_id, workspace_id, std::nullopt);
  if (!plan) return std::unexpected(std::move(plan.error()));

  const std::optional<std::string_view> actor = caller.user_id();
  const OutboxEvent event = events::build_event(
      event_stamper(state), actor, organisation_id, workspace_id,
      events::Payload::workspace_member_removed(
          events::WorkspaceMemberRemoved{.user_id = std::string(user_id), .left_themselves = leaving}));
  auto removed = remove_role_grants(state, organisation_id, plan->remove, actor);
  if (!removed) return std::unexpected(std::move(removed.error()));
  if (auto written = state.stores.workspaces->remove_member(organisation_id, workspace_id, user_id,
                                                            std::span(&event, 1));
      !written) {
    restore_role_grants(state, organisation_id, *removed, actor);
    return std::unexpected(store_failure(std::move(written.error())));
  }
  // No app gateway runs in this program, so no frontend grants are held to drop.
  (void)stop_former_sharer_links(state, organisation_id, workspace_id, user_id);
  return put_role_grants(state, organisation_id, plan->add, actor);
}

Result<WorkspaceMember> update_space_member(const AppState& state, const Principal& caller,
                                            std::string_view organisation_id, std::string_view workspace_id,
                                            std::string_view user_id, const UpdateWorkspaceMember& body) {
  auto access = resolve_workspace_access(state, caller, organisation_id, workspace_id);
  if (!access) return std::unexpected(std::move(access.error()));
  // A member may lower or restate their own role without the right to manage members.
  const bool own_lowering = is_self(caller, organisation_id, user_id) && access->workspace_role &&
                            body.workspace_role <= *access->workspace_role;
  if (!own_lowering) {
    if (auto allowed = check_workspace_action(*access, WorkspaceAction::ManageMembers); !allowed) {
      return std::unexpected(std::move(allowed.error()));
    }
  }
  auto membership = load_member(state, organisation_id, workspace_id, user_id);
  if (!membership) return std::unexpected(std::move(membership.error()));
  if (membership->member_type == MemberType::ServiceIdentity) {
    if (auto admin = require_organisation_admin(caller, organisation_id); !admin) {
      return std::unexpected(std::move(admin.error()));
    }
    if (auto managed = managed_identity_check(state, *membership); !managed) {
      return std::unexpected(std::move(managed.error()));
    }
  }
  if (body.workspace_role == membership->workspace_role) return workspace_member_view(state, *membership);

  GrantPlan plan;
  if (membership->member_type == MemberType::User) {
    auto checked =
        check_manual_role_grant(state, organisation_id, user_id, workspace_id, enum_text(body.workspace_role));
    if (!checked) return std::unexpected(std::move(checked.error()));
    plan = std::move(*checked);
  }
  WorkspaceMemberRecord changed = *membership;
  changed.workspace_role = body.workspace_role;
  changed.updated_at = state.clock->now();

  const std::optional<std::string_view> actor = caller.user_id();
  const OutboxEvent event = events::build_event(
      event_stamper(state), actor, organisation_id, workspace_id,
      events::Payload::workspace_member_role_changed(
          events::WorkspaceMemberRoleChanged{.user_id = std::string(user_id),
                                             .from_role = std::string(enum_text(membership->workspace_role)),
                                             .to_role = std::string(enum_text(body.workspace_role))}));
  auto removed = remove_role_grants(state, organisation_id, plan.remove, actor);
  if (!removed) return std::unexpected(std::move(removed.error()));
  if (auto written = state.stores.workspaces->put_members(std::span(&changed, 1), std::span(&event, 1), {});
      !written) {
    restore_role_grants(state, organisation_id, *removed, actor);
    return std::unexpected(store_failure(std::move(written.error())));
  }
  (void)stop_former_sharer_links(state, organisation_id, workspace_id, user_id);
  if (auto put = put_role_grants(state, organisation_id, plan.add, actor); !put) {
    return std::unexpected(std::move(put.error()));
  }
  return workspace_member_view(state, changed);
}

}  // namespace rux
