#include "core/domain/spaces/space_changes.hpp"

#include <algorithm>

#include "base/unicode_text.hpp"
#include "core/app_state.hpp"
#include "core/domain/release_gate/release_gate.hpp"
#include "core/domain/spaces/space_rules.hpp"
#include "core/events/record_events.hpp"
#include "core/events/state_stamper.hpp"
#include "core/identity/principal.hpp"
#include "core/store/workspace_store.hpp"
#include "proto/event_messages.hpp"

namespace rux {
namespace {

AppError forbidden(std::string_view message) { return AppError::make(403, "forbidden", message); }

AppError name_taken() { return AppError::make(409, "name_taken", "a space with this name already exists"); }

bool is_organisation_admin(const Principal& caller) {
  return caller.user.role == UserRole::Owner || caller.user.role == UserRole::Admin;
}

// Whether the new space's default channel is due: the channels switch is on and the
// release gate open. The space is already written when this is asked, so a gate that
// cannot be read counts as closed: answering an error would make the client try again
// and meet its own space's name.
bool default_channel_due(const AppState& state) {
  if (!state.config->features.conversations_channels) return false;
  const Result<bool> open = release_gate_status(state);
  return open.has_value() && *open;
}

Result<WorkspaceView> view_for(const AppState& state, const Principal& caller, std::string_view organisation_id,
                               std::string_view workspace_id) {
  auto access = resolve_workspace_access(state, caller, organisation_id, workspace_id);
  if (!access) return std::unexpected(std::move(access.error()));
  return build_workspace_view(state, *access);
}

}  // namespace

std::vector<OutboxEvent> workspace_created_events(const events::EventStamper& stamper, std::string_view actor_user_id,
                                                  const WorkspaceRecord& record,
                                                  std::span<const WorkspaceMemberRecord> members) {
  std::vector<OutboxEvent> out;
  out.push_back(events::build_event(
      stamper, actor_user_id, record.organisation_id, record.id,
      events::Payload::workspace_created(events::WorkspaceCreated{.name = record.name, .is_default = record.is_default})));
  for (const WorkspaceMemberRecord& m : members) out.push_back(workspace_member_added_event(stamper, actor_user_id, m));
  return out;
}

Locale default_channel_language(const std::optional<std::string>& locale) {
  if (!locale) return Locale::En;
  std::string code(trim_white_space(*locale));
  std::transform(code.begin(), code.end(), code.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return enum_from_text<Locale>(code).value_or(Locale::En);
}

Result<WorkspaceView> workspaces_create(const AppState& state, const Principal& caller,
                                        std::string_view organisation_id, const NewWorkspace& input,
                                        bool apply_default_import) {
  auto name = validate_workspace_name(input.name);
  if (!name) return std::unexpected(std::move(name.error()));
  auto description = validate_workspace_description(input.description);
  if (!description) return std::unexpected(std::move(description.error()));
  auto colour = validate_workspace_colour(input.colour.value_or(std::string(kDefaultWorkspaceColour)));
  if (!colour) return std::unexpected(std::move(colour.error()));

  const events::EventStamper stamper = event_stamper(state);
  const Timestamp now = state.clock->now();
  WorkspaceRecord record;
  record.organisation_id = std::string(organisation_id);
  record.id = stamper.ids->next().to_string();
  record.name = std::move(*name);
  record.description = std::move(*description);
  record.colour = std::move(*colour);
  record.auto_join = input.auto_join;
  record.status = WorkspaceStatus::Active;
  record.revision = 1;
  record.created_by = caller.user_id();
  record.created_at = record.updated_at = now;

  std::vector<WorkspaceMemberRecord> members;
  if (input.add_creator) {
    WorkspaceMemberRecord creator;
    creator.organisation_id = record.organisation_id;
    creator.workspace_id = record.id;
    creator.user_id = caller.user_id();
    creator.workspace_role = WorkspaceRole::Admin;
    creator.joined_via = JoinedVia::Created;
    creator.added_by = caller.user_id();
    creator.joined_at = creator.updated_at = now;
    creator.member_type = MemberType::User;
    members.push_back(std::move(creator));
  }
  const auto created_events = workspace_created_events(stamper, caller.user_id(), record, members);

  // The limit is counted inside the write, so creations racing at 499 spaces cannot
  // both pass it.
  auto written = state.stores.workspaces->create_workspace_within(record, members, created_events,
                                                                  kMaxWorkspacesPerOrganisation);
  if (!written) {
    if (written.error().conflict_name() == "space limit")
      return std::unexpected(AppError::make(409, "workspace_limit_reached", "an organisation can have at most 500 spaces"));
    if (written.error().is_conflict()) return std::unexpected(name_taken());
    return std::unexpected(store::store_error_to_app_error(std::move(written.error())));
  }

  // The organisation's default import joins here with the package store; there is none
  // to give until packages exist, and its failure would not undo the space.
  (void)apply_default_import;
  if (default_channel_due(state)) {
    // The default channel, named in default_channel_language(caller.user.locale), is
    // made here once channels exist; its failure would not undo the space either.
  }
  return view_for(state, caller, organisation_id, record.id);
}

Result<WorkspaceView> create_space(const AppState& state, const Principal& caller, std::string_view organisation_id,
                                   const CreateWorkspace& body) {
  if (auto match = ensure_organisation_match(caller, organisation_id); !match)
    return std::unexpected(std::move(match.error()));
  if (caller.organisation_id() != organisation_id)
    return std::unexpected(forbidden("only the organisation's own members create spaces"));
  if (caller.service_identity) return std::unexpected(forbidden("service identities don't create spaces"));
  const NewWorkspace input{.name = body.name,
                           .description = body.description.value_or(std::string()),
                           .colour = body.colour,
                           .auto_join = body.auto_join.value_or(false),
                           .add_creator = body.add_creator.value_or(true)};
  if (!is_organisation_admin(caller)) {
    if (!caller.organisation.members_create_workspaces)
      return std::unexpected(forbidden("only organisation owners and admins create spaces"));
    if (input.auto_join || !input.add_creator)
      return std::unexpected(forbidden("only organisation owners and admins set auto_join or add_creator"));
  }
  return workspaces_create(state, caller, organisation_id, input, true);
}

Result<WorkspaceView> import_members_only_check(const AppState& state, const Principal& caller,
                                                std::string_view organisation_id, std::string_view name,
                                                std::string_view description, std::optional<std::string_view> colour,
                                                bool auto_join) {
  if (auto match = ensure_organisation_match(caller, organisation_id); !match)
    return std::unexpected(std::move(match.error()));
  if (caller.organisation_id() != organisation_id)
    return std::unexpected(forbidden("only the organisation's own members import into it"));
  const NewWorkspace input{.name = std::string(name),
                           .description = std::string(description),
                           .colour = colour ? std::optional<std::string>(*colour) : std::nullopt,
                           .auto_join = auto_join,
                           .add_creator = true};
  return workspaces_create(state, caller, organisation_id, input, false);
}

Result<WorkspaceUpdateOutcome> workspaces_update(const AppState& state, const Principal& caller,
                                                 std::string_view organisation_id, std::string_view workspace_id,
                                                 std::optional<std::string_view> if_match,
                                                 const UpdateWorkspace& body) {
  auto access = authorize_workspace(state, caller, organisation_id, workspace_id, WorkspaceAction::Manage);
  if (!access) return std::unexpected(std::move(access.error()));
  const WorkspaceRecord& stored = access->record;
  if (!if_match_matches(if_match, stored.revision)) {
    auto current = build_workspace_view(state, *access);
    if (!current) return std::unexpected(std::move(current.error()));
    return WorkspaceUpdateOutcome{std::move(*current), true};
  }

  WorkspaceRecord next = stored;
  std::vector<std::string> changed;
  if (body.name) {
    auto name = validate_workspace_name(*body.name);
    if (!name) return std::unexpected(std::move(name.error()));
    if (*name != stored.name) {
      next.name = std::move(*name);
      changed.emplace_back("name");
    }
  }
  if (body.description) {
    auto description = validate_workspace_description(*body.description);
    if (!description) return std::unexpected(std::move(description.error()));
    if (*description != stored.description) {
      next.description = std::move(*description);
      changed.emplace_back("description");
    }
  }
  if (body.colour) {
    auto colour = validate_workspace_colour(*body.colour);
    if (!colour) return std::unexpected(std::move(colour.error()));
    if (*colour != stored.colour) {
      next.colour = std::move(*colour);
      changed.emplace_back("colour");
    }
  }
  if (body.auto_join && *body.auto_join != stored.auto_join) {
    const bool may_turn_on = (!caller.service_identity && (access->organisation_role == UserRole::Owner ||
                                                           access->organisation_role == UserRole::Admin)) ||
                             access->platform_admin;
    if (*body.auto_join && !may_turn_on)
      return std::unexpected(forbidden("only organisation owners and admins turn on auto_join"));
    next.auto_join = *body.auto_join;
    changed.emplace_back("auto_join");
  }
  if (body.time_zone) {
    auto zone = validate_time_zone(*body.time_zone);
    if (!zone) return std::unexpected(std::move(zone.error()));
    if (stored.time_zone != *zone) {
      next.time_zone = std::move(*zone);
      changed.emplace_back("time_zone");
    }
  }

  if (changed.empty()) {
    auto view = build_workspace_view(state, *access);
    if (!view) return std::unexpected(std::move(view.error()));
    return WorkspaceUpdateOutcome{std::move(*view), false};
  }

  next.revision = stored.revision + 1;
  next.updated_at = state.clock->now();
  const bool renamed = std::find(changed.begin(), changed.end(), "name") != changed.end();
  const bool rezoned = std::find(changed.begin(), changed.end(), "time_zone") != changed.end();
  events::WorkspaceUpdated message{.changed_fields = changed,
                                   .time_zone = rezoned ? *next.time_zone : std::string()};
  const OutboxEvent event = events::build_event(event_stamper(state), caller.user_id(), organisation_id, next.id,
                                                events::Payload::workspace_updated(std::move(message)));
  auto written = state.stores.workspaces->update_workspace(
      next, renamed ? std::optional<std::string_view>(stored.name) : std::nullopt, std::span(&event, 1));
  if (!written) {
    // The store compares revisions: a change that landed since the space was read here
    // is the same failed precondition as a stale If-Match, not a name conflict.
    if (written.error().conflict_name() == "space changed") {
      auto current = view_for(state, caller, organisation_id, workspace_id);
      if (!current) return std::unexpected(std::move(current.error()));
      return WorkspaceUpdateOutcome{std::move(*current), true};
    }
    if (written.error().is_conflict()) return std::unexpected(name_taken());
    return std::unexpected(store::store_error_to_app_error(std::move(written.error())));
  }
  // The space identity's name and the schedule triggers' next firings follow here once
  // service identities and triggers are stored; the desktop keeps neither.
  WorkspaceAccess after = std::move(*access);
  after.record = std::move(next);
  auto view = build_workspace_view(state, after);
  if (!view) return std::unexpected(std::move(view.error()));
  return WorkspaceUpdateOutcome{std::move(*view), false};
}

}  // namespace rux
