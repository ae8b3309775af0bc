#include "core/domain/spaces/space_joins.hpp"

#include <algorithm>

#include <boost/json/object.hpp>

#include "base/unicode_text.hpp"
#include "base/validators.hpp"
#include "core/app_state.hpp"
#include "core/billing/billing_context.hpp"
#include "core/domain/spaces/space_access.hpp"
#include "core/events/audit_record.hpp"
#include "core/events/record_events.hpp"
#include "core/events/state_stamper.hpp"
#include "core/identity/identity_backend.hpp"
#include "core/identity/people_adding.hpp"
#include "core/identity/principal.hpp"
#include "core/store/scim_store.hpp"
#include "core/store/user_store.hpp"
#include "core/store/workspace_store.hpp"
#include "proto/event_messages.hpp"

namespace rux {
namespace {

AppError store_failure(store::StoreError error) { return store::store_error_to_app_error(std::move(error)); }

// Days the organisation's audit entries are kept: its plan's when billing applies and
// the plan can be read, else the service's; never under a day.
std::uint64_t audit_retention_seconds(const AppState& state, std::string_view organisation_id) {
  std::int64_t days = state.config->default_audit_retention_days;
  if (billing::billing_applies(state, organisation_id)) {
    if (auto context = billing::billing_context(state, organisation_id)) days = context->audit_retention_days;
  }
  return static_cast<std::uint64_t>(std::max<std::int64_t>(days, 1)) * 86'400;
}

WorkspaceMemberRecord new_membership(std::string_view organisation_id, std::string_view workspace_id,
                                     std::string user_id, WorkspaceRole role, JoinedVia via,
                                     const std::string& added_by, Timestamp now) {
  return WorkspaceMemberRecord{.organisation_id = std::string(organisation_id),
                               .workspace_id = std::string(workspace_id),
                               .user_id = std::move(user_id),
                               .workspace_role = role,
                               .joined_via = via,
                               .added_by = added_by,
                               .joined_at = now,
                               .updated_at = now,
                               .member_type = MemberType::User};
}

Result<void> require_people_support(const AppState& state) {
  return require_people_adding(state.identity->capabilities().members);
}

// The SCIM groups whose grants give the person this space; grants given by hand are
// not a group's.
Result<std::vector<std::string>> granting_groups(const AppState& state, std::string_view organisation_id,
                                                 std::string_view workspace_id, std::string_view user_id) {
  std::vector<std::string> groups;
  if (!state.stores.scim) return groups;
  auto grants = state.stores.scim->list_user_access_grants(organisation_id, user_id);
  if (!grants) return std::unexpected(store_failure(std::move(grants.error())));
  for (const AccessGrant& grant : *grants) {
    if (grant.target == workspace_id && grant.source != "manual") groups.push_back(grant.source);
  }
  return groups;
}

}  // namespace

Result<WorkspaceMember> self_join_space(const AppState& state, const Principal& caller,
                                        std::string_view organisation_id, std::string_view workspace_id,
                                        const SelfJoin& body) {
  auto access = authorize_workspace(state, caller, organisation_id, workspace_id, WorkspaceAction::SelfJoin);
  if (!access) return std::unexpected(std::move(access.error()));

  std::string reason;
  if (body.reason && !trim_white_space(*body.reason).empty()) {
    auto checked = validate_text("reason", *body.reason, kMaxSelfJoinReasonChars);
    if (!checked) return std::unexpected(std::move(checked.error()));
    reason = std::move(*checked);
  }
  if (auto room = member_limit_check(state, organisation_id, workspace_id, 1); !room) {
    return std::unexpected(std::move(room.error()));
  }

  const auto stamper = event_stamper(state);
  const WorkspaceRole role = body.workspace_role.value_or(WorkspaceRole::Viewer);
  const auto membership = new_membership(organisation_id, workspace_id, caller.user_id(), role, JoinedVia::SelfJoin,
                                         caller.user_id(), state.clock->now());
  const OutboxEvent event = events::build_event(
      stamper, caller.user_id(), organisation_id, workspace_id,
      events::Payload::workspace_member_self_joined(events::WorkspaceMemberSelfJoined{
          .user_id = membership.user_id, .workspace_role = std::string(enum_text(role)), .reason = reason}));
  std::vector<AuditRecord> audit;
  if (auto entry = events::audit_record_of(event, audit_retention_seconds(state, organisation_id),
                                           state.clock->now())) {
    audit.push_back(std::move(*entry));
  }
  auto written = state.stores.workspaces->put_members(std::span(&membership, 1), std::span(&event, 1), audit);
  if (!written) return std::unexpected(store_failure(std::move(written.error())));
  return workspace_member_view_of_user(state, membership, caller.user);
}

Result<WorkspaceMember> add_space_member(const AppState& state, const Principal& caller,
                                         std::string_view organisation_id, std::string_view workspace_id,
                                         const AddWorkspaceMember& body) {
  if (auto supported = require_people_support(state); !supported) return std::unexpected(std::move(supported.error()));
  if (body.user_id == caller.user_id() && caller.organisation_id() == organisation_id) {
    return self_join_space(state, caller, organisation_id, workspace_id,
                           SelfJoin{.workspace_role = body.workspace_role, .reason = std::nullopt});
  }
  auto access = authorize_workspace(state, caller, organisation_id, workspace_id, WorkspaceAction::ManageMembers);
  if (!access) return std::unexpected(std::move(access.error()));

  auto user = state.stores.users->get_user(organisation_id, body.user_id);
  if (!user) return std::unexpected(store_failure(std::move(user.error())));
  if (!*user) return std::unexpected(AppError::make(404, "not_found", "user not found"));
  if ((*user)->status == UserStatus::Deactivated) {
    return std::unexpected(AppError::make(409, "user_not_active", "a deactivated user can't be added"));
  }
  auto existing = state.stores.workspaces->get_member(organisation_id, workspace_id, body.user_id);
  if (!existing) return std::unexpected(store_failure(std::move(existing.error())));
  if (*existing) {
    return std::unexpected(AppError::make(409, "already_member", "this person is already a member of the space"));
  }
  if (auto room = member_limit_check(state, organisation_id, workspace_id, 1); !room) {
    return std::unexpected(std::move(room.error()));
  }

  const auto membership = new_membership(organisation_id, workspace_id, (*user)->id, body.workspace_role,
                                         JoinedVia::Added, caller.user_id(), state.clock->now());
  const OutboxEvent event = workspace_member_added_event(event_stamper(state), caller.user_id(), membership);
  auto written = state.stores.workspaces->put_members(std::span(&membership, 1), std::span(&event, 1), {});
  if (!written) return std::unexpected(store_failure(std::move(written.error())));
  return workspace_member_view_of_user(state, membership, **user);
}

Result<std::vector<std::string>> normalise_batch_user_ids(const std::vector<std::string>& user_ids) {
  std::vector<std::string> accepted;
  for (const std::string& raw : user_ids) {
    const std::string_view id = trim_white_space(raw);
    if (id.empty() || std::find(accepted.begin(), accepted.end(), id) != accepted.end()) continue;
    if (accepted.size() == kMaxBatchMembers) {
      boost::json::object details;
      details["max"] = kMaxBatchMembers;
      return std::unexpected(AppError::validation("user_ids", "too_many", "user_ids must have at most 50 entries")
                                 .with_details(std::move(details)));
    }
    accepted.emplace_back(id);
  }
  if (accepted.empty()) {
    return std::unexpected(AppError::validation("user_ids", "required", "user_ids must not be empty"));
  }
  return accepted;
}

Result<AddWorkspaceMembersResult> add_space_members(const AppState& state, const Principal& caller,
                                                    std::string_view organisation_id, std::string_view workspace_id,
                                                    const AddWorkspaceMembers& body) {
  if (auto supported = require_people_support(state); !supported) return std::unexpected(std::move(supported.error()));
  auto access = authorize_workspace(state, caller, organisation_id, workspace_id, WorkspaceAction::ManageMembers);
  if (!access) return std::unexpected(std::move(access.error()));
  auto ids = normalise_batch_user_ids(body.user_ids);
  if (!ids) return std::unexpected(std::move(ids.error()));
  const std::optional<std::string> own_id =
      caller.organisation_id() == organisation_id ? std::optional(caller.user_id()) : std::nullopt;

  // One outcome per id. The reads are in-process look-ups, so they run one after the
  // other; the first failure ends the request before anything is written.
  struct Outcome {
    std::optional<UserRecord> user;                    // candidate or existing member
    std::optional<WorkspaceMemberRecord> membership;   // existing, or written for a candidate
    std::optional<AddMemberRefusal> refusal;
    bool existing = false;
  };
  std::vector<Outcome> outcomes;
  outcomes.reserve(ids->size());
  for (const std::string& id : *ids) {
    auto user = state.stores.users->get_user(organisation_id, id);
    if (!user) return std::unexpected(store_failure(std::move(user.error())));
    auto member = state.stores.workspaces->get_member(organisation_id, workspace_id, id);
    if (!member) return std::unexpected(store_failure(std::move(member.error())));
    Outcome outcome;
    if (!*user) {
      outcome.refusal = AddMemberRefusal::UserNotFound;
    } else if ((*user)->status == UserStatus::Deactivated) {
      outcome.refusal = AddMemberRefusal::UserNotActive;
    } else if (*member) {
      outcome.user = std::move(*user);
      outcome.membership = std::move(*member);
      outcome.existing = true;
    } else if (own_id && id == *own_id) {
      outcome.refusal = AddMemberRefusal::SelfJoinRequired;
    } else {
      outcome.user = std::move(*user);
    }
    outcomes.push_back(std::move(outcome));
  }

  const Timestamp now = state.clock->now();
  std::vector<WorkspaceMemberRecord> added;
  for (Outcome& o : outcomes) {
    if (o.refusal || o.existing) continue;
    o.membership = new_membership(organisation_id, workspace_id, o.user->id, body.workspace_role, JoinedVia::Added,
                                  caller.user_id(), now);
    added.push_back(*o.membership);
  }
  if (!added.empty()) {
    if (auto room = member_limit_check(state, organisation_id, workspace_id, static_cast<std::uint32_t>(added.size()));
        !room) {
      return std::unexpected(std::move(room.error()));
    }
    const auto stamper = event_stamper(state);
    std::vector<OutboxEvent> events;
    events.reserve(added.size());
    for (const auto& m : added) events.push_back(workspace_member_added_event(stamper, caller.user_id(), m));
    auto written = state.stores.workspaces->put_members(added, events, {});
    if (!written) return std::unexpected(store_failure(std::move(written.error())));
  }

  AddWorkspaceMembersResult out;
  out.results.reserve(outcomes.size());
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    Outcome& o = outcomes[i];
    AddWorkspaceMemberResult entry{.user_id = (*ids)[i], .status = AddMemberStatus::Added, .reason = std::nullopt,
                                   .member = std::nullopt};
    if (o.refusal) {
      entry.status = AddMemberStatus::NotAllowed;
      entry.reason = o.refusal;
    } else {
      entry.member = workspace_member_view_of_user(state, *o.membership, o.user);
      if (o.existing) {
        entry.status = AddMemberStatus::AlreadyMember;
        auto groups = granting_groups(state, organisation_id, workspace_id, o.membership->user_id);
        if (!groups) return std::unexpected(std::move(groups.error()));
        entry.member->group_ids = std::move(*groups);
      }
    }
    out.results.push_back(std::move(entry));
  }
  return out;
}

}  // namespace rux
