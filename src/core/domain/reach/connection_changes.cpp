#include "core/domain/reach/connection_changes.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include "core/app_state.hpp"
#include "core/domain/reach/graph_views.hpp"
#include "core/domain/reach/reach_view.hpp"
#include "core/domain/spaces/space_access.hpp"
#include "core/events/build_event.hpp"
#include "core/events/state_stamper.hpp"
#include "core/identity/principal.hpp"
#include "core/store/workspace_store.hpp"

namespace rux {
namespace {

using store::ConnectionState;
using store::WorkspaceConnection;

AppError from_store(store::StoreError error) { return store::store_error_to_app_error(std::move(error)); }
AppError connection_not_found() { return AppError::not_found("connection"); }
AppError nothing_to_approve() {
  return AppError::make(409, "nothing_to_approve", "this connection has no request waiting for approval");
}

ReachRights rights_of(ConnectionPermission p) {
  return {p != ConnectionPermission::Write, p != ConnectionPermission::Read};
}

// A new permission within the current one lowers or keeps it.
bool within(ConnectionPermission current, ConnectionPermission next) {
  return current == next || current == ConnectionPermission::ReadWrite;
}

std::vector<WorkspaceRecord> graph_spaces(const ReachGraph& graph) {
  std::vector<WorkspaceRecord> spaces;
  spaces.reserve(graph.spaces.size());
  for (const auto& [id, space] : graph.spaces) spaces.push_back(space);
  return spaces;
}

WorkspaceRef ref_of(const ReachGraph& graph, std::string_view id) {
  const auto found = graph.spaces.find(id);
  return WorkspaceRef{std::string(id), found == graph.spaces.end() ? std::string() : found->second.name};
}

Result<WorkspaceConnectionView> load_connection_view(const AppState& state, const Principal& caller,
                                                     std::string_view organisation_id, std::string_view from,
                                                     std::string_view to) {
  auto stored = state.stores.workspace_graph->get_connection(organisation_id, from, to);
  if (!stored) return std::unexpected(from_store(std::move(stored.error())));
  if (!*stored) return std::unexpected(connection_not_found());
  const bool waiting = (*stored)->state == ConnectionState::Requested || (*stored)->requested_permission.has_value();
  const bool can_approve = waiting && administers_space(state, caller, organisation_id, to);
  auto graph = load_reach_graph(state, organisation_id);
  if (!graph) return std::unexpected(std::move(graph.error()));
  const auto spaces = graph_spaces(**graph);
  return connection_view(**stored, spaces, can_approve);
}

struct AdminConnection {
  WorkspaceConnection connection;
  bool administers_from = false;
  bool administers_to = false;
};

Result<AdminConnection> load_connection_for_admin(const AppState& state, const Principal& caller,
                                                  std::string_view organisation_id, std::string_view from,
                                                  std::string_view to) {
  if (caller.organisation_id() != organisation_id) return std::unexpected(AppError::not_found("organisation"));
  AdminConnection out;
  out.administers_from = administers_space(state, caller, organisation_id, from);
  out.administers_to = administers_space(state, caller, organisation_id, to);
  if (!out.administers_from && !out.administers_to) return std::unexpected(connection_not_found());
  auto stored = state.stores.workspace_graph->get_connection(organisation_id, from, to);
  if (!stored) return std::unexpected(from_store(std::move(stored.error())));
  if (!*stored) return std::unexpected(connection_not_found());
  out.connection = std::move(**stored);
  return out;
}

// The payload recorded once for each of the two spaces, `from` first.
std::vector<OutboxEvent> event_pair(const AppState& state, const Principal& caller, const WorkspaceConnection& c,
                                    const events::Payload& payload) {
  const auto stamper = event_stamper(state);
  return {events::build_event(stamper, caller.user_id(), c.organisation_id, c.from_workspace_id, payload),
          events::build_event(stamper, caller.user_id(), c.organisation_id, c.to_workspace_id, payload)};
}

AppError changed_since_read(const AppState& state, const Principal& caller, const WorkspaceConnection& c) {
  auto current = load_connection_view(state, caller, c.organisation_id, c.from_workspace_id, c.to_workspace_id);
  return connection_changed_error(current ? std::optional<WorkspaceConnectionView>(std::move(*current))
                                          : std::nullopt);
}

Result<WorkspaceConnectionView> save_connection_change(const AppState& state, const Principal& caller,
                                                       const WorkspaceConnection& changed, std::int64_t revision_read,
                                                       const events::Payload& payload) {
  const auto events = event_pair(state, caller, changed, payload);
  auto written = state.stores.workspace_graph->update_connection(changed, revision_read, events);
  if (!written) return std::unexpected(from_store(std::move(written.error())));
  if (!*written) return std::unexpected(changed_since_read(state, caller, changed));
  return load_connection_view(state, caller, changed.organisation_id, changed.from_workspace_id,
                              changed.to_workspace_id);
}

Result<void> remove_connection(const AppState& state, const Principal& caller, const WorkspaceConnection& stored,
                               const events::Payload& payload) {
  const auto events = event_pair(state, caller, stored, payload);
  auto written = state.stores.workspace_graph->delete_connection(stored, stored.revision, events);
  if (!written) return std::unexpected(from_store(std::move(written.error())));
  if (!*written) return std::unexpected(changed_since_read(state, caller, stored));
  return {};
}

WorkspaceConnection touched(const WorkspaceConnection& read, const Principal& caller, Timestamp now) {
  WorkspaceConnection next = read;
  next.updated_by = caller.user_id();
  next.updated_at = now;
  next.revision = read.revision + 1;
  return next;
}

}  // namespace

std::vector<RawReachGain> reach_gains(const ReachGraph& graph, std::string_view from, std::string_view to, bool read,
                                      bool write) {
  ReachGraph after;
  after.connections = graph.connections;
  after.spaces = graph.spaces;
  after.outgoing = graph.outgoing;
  after.incoming = graph.incoming;
  std::erase_if(after.outgoing[std::string(from)], [&](const ReachEdge& e) { return e.space_id == to; });
  std::erase_if(after.incoming[std::string(to)], [&](const ReachEdge& e) { return e.space_id == from; });
  if (from != to) {
    after.outgoing[std::string(from)].push_back({std::string(to), read, write});
    after.incoming[std::string(to)].push_back({std::string(from), read, write});
  }
  std::vector<std::string> reaching{std::string(from)};
  for (const auto& [id, entry] : compute_reach(graph, from, ReachDirection::ReachedBy)) reaching.push_back(id);

  std::vector<RawReachGain> gains;
  for (const std::string& x : reaching) {
    const ReachTable before = compute_reach(graph, x, ReachDirection::Reaches);
    for (const auto& [y, entry] : compute_reach(after, x, ReachDirection::Reaches)) {
      const auto had = before.find(y);
      const ReachRights b = had == before.end() ? ReachRights{} : ReachRights{had->second.read, had->second.write};
      if ((entry.read && !b.read) || (entry.write && !b.write))
        gains.push_back({x, y, b, ReachRights{entry.read, entry.write}});
    }
  }
  std::stable_sort(gains.begin(), gains.end(), [&](const RawReachGain& a, const RawReachGain& b) {
    const bool a_to = a.reaches_id == to;
    const bool b_to = b.reaches_id == to;
    if (a_to != b_to) return a_to;
    if (a.reaches_id != b.reaches_id) return a.reaches_id < b.reaches_id;
    return a.space_id < b.space_id;
  });
  return gains;
}

Result<WorkspaceConnectionView> connections_create(const AppState& state, const Principal& caller,
                                                   std::string_view organisation_id, std::string_view from_workspace_id,
                                                   std::string_view to_workspace_id, ConnectionPermission permission) {
  if (auto allowed = authorize_workspace(state, caller, organisation_id, from_workspace_id, WorkspaceAction::Manage);
      !allowed)
    return std::unexpected(std::move(allowed.error()));
  std::string_view target = to_workspace_id;
  while (!target.empty() && (target.front() == ' ' || target.front() == '\t' || target.front() == '\n' ||
                             target.front() == '\r'))
    target.remove_prefix(1);
  while (!target.empty() &&
         (target.back() == ' ' || target.back() == '\t' || target.back() == '\n' || target.back() == '\r'))
    target.remove_suffix(1);
  if (target == from_workspace_id)
    return std::unexpected(AppError::validation("to_workspace_id", "same_workspace", "a space can't connect to itself"));
  auto space = state.stores.workspaces->get_workspace(organisation_id, target);
  if (!space) return std::unexpected(from_store(std::move(space.error())));
  if (!*space) return std::unexpected(AppError::validation("to_workspace_id", "not_found", "no such space"));
  if ((*space)->status == WorkspaceStatus::Archived || (*space)->deletion)
    return std::unexpected(AppError::make(409, "workspace_archived", "this space is archived and read-only"));
  const bool administers_to = administers_space(state, caller, organisation_id, target);

  const Timestamp now = state.clock->now();
  WorkspaceConnection c;
  c.organisation_id = std::string(organisation_id);
  c.from_workspace_id = std::string(from_workspace_id);
  c.to_workspace_id = std::string(target);
  c.permission = permission;
  c.state = administers_to ? ConnectionState::Active : ConnectionState::Requested;
  c.requested_by = caller.user_id();
  c.requested_at = now;
  if (administers_to) {
    c.approved_by = caller.user_id();
    c.approved_at = now;
  }
  c.revision = now.unix_nanos() / 1000;
  c.created_by = caller.user_id();
  c.created_at = now;
  c.updated_by = caller.user_id();
  c.updated_at = now;

  auto events = event_pair(state, caller, c,
                           events::Payload::workspace_connection_requested(connection_change_payload(c, {}, false)));
  if (administers_to) {
    auto approved = event_pair(state, caller, c,
                               events::Payload::workspace_connection_approved(connection_change_payload(c, {}, false)));
    events.insert(events.end(), approved.begin(), approved.end());
  }
  auto exists = state.stores.workspace_graph->create_connection(c, events);
  if (!exists) return std::unexpected(from_store(std::move(exists.error())));
  if (*exists)
    return std::unexpected(
        AppError::make(409, "connection_exists", "this space is already connected to that one"));
  return load_connection_view(state, caller, organisation_id, c.from_workspace_id, c.to_workspace_id);
}

Result<WorkspaceConnectionView> connections_update(const AppState& state, const Principal& caller,
                                                   std::string_view organisation_id, std::string_view from_workspace_id,
                                                   std::string_view to_workspace_id, ConnectionPermission permission) {
  auto read = load_connection_for_admin(state, caller, organisation_id, from_workspace_id, to_workspace_id);
  if (!read) return std::unexpected(std::move(read.error()));
  const WorkspaceConnection& stored = read->connection;
  const Timestamp now = state.clock->now();
  WorkspaceConnection next = touched(stored, caller, now);
  const ConnectionPermission previous = stored.permission;
  if (stored.state == ConnectionState::Requested) {
    if (!read->administers_from)
      return std::unexpected(
          AppError::make(403, "forbidden", "only an admin of the requesting space changes its request"));
    next.permission = permission;
    next.requested_by = caller.user_id();
    next.requested_at = now;
    if (!read->administers_to)
      return save_connection_change(
          state, caller, next, stored.revision,
          events::Payload::workspace_connection_requested(connection_change_payload(next, {}, false)));
    next.state = ConnectionState::Active;
    next.approved_by = caller.user_id();
    next.approved_at = now;
    return save_connection_change(
        state, caller, next, stored.revision,
        events::Payload::workspace_connection_approved(connection_change_payload(next, {}, false)));
  }
  if (within(stored.permission, permission)) {
    next.permission = permission;
    return save_connection_change(
        state, caller, next, stored.revision,
        events::Payload::workspace_connection_changed(connection_change_payload(next, previous, false)));
  }
  if (!read->administers_from)
    return std::unexpected(AppError::make(403, "forbidden",
                                          "an admin of the connected space can only lower a connection's permission"));
  if (!read->administers_to) {
    next.requested_permission = permission;
    next.requested_by = caller.user_id();
    next.requested_at = now;
    return save_connection_change(
        state, caller, next, stored.revision,
        events::Payload::workspace_connection_requested(connection_change_payload(next, previous, false)));
  }
  next.permission = permission;
  next.requested_permission.reset();
  next.approved_by = caller.user_id();
  next.approved_at = now;
  return save_connection_change(
      state, caller, next, stored.revision,
      events::Payload::workspace_connection_approved(connection_change_payload(next, previous, false)));
}

Result<void> connections_delete(const AppState& state, const Principal& caller, std::string_view organisation_id,
                                std::string_view from_workspace_id, std::string_view to_workspace_id) {
  auto read = load_connection_for_admin(state, caller, organisation_id, from_workspace_id, to_workspace_id);
  if (!read) return std::unexpected(std::move(read.error()));
  const WorkspaceConnection& stored = read->connection;
  return remove_connection(
      state, caller, stored,
      events::Payload::workspace_connection_removed(connection_change_payload(stored, stored.permission, true)));
}

Result<WorkspaceConnectionView> connections_approve(const AppState& state, const Principal& caller,
                                                    std::string_view organisation_id,
                                                    std::string_view from_workspace_id,
                                                    std::string_view to_workspace_id, std::int64_t revision) {
  auto read = load_connection_for_admin(state, caller, organisation_id, from_workspace_id, to_workspace_id);
  if (!read) return std::unexpected(std::move(read.error()));
  if (!read->administers_to)
    return std::unexpected(AppError::make(403, "forbidden", "only an admin of the connected space approves"));
  const WorkspaceConnection& stored = read->connection;
  if (revision != stored.revision) return std::unexpected(changed_since_read(state, caller, stored));
  const Timestamp now = state.clock->now();
  WorkspaceConnection next = touched(stored, caller, now);
  next.approved_by = caller.user_id();
  next.approved_at = now;
  std::optional<ConnectionPermission> previous;
  if (stored.state == ConnectionState::Requested) {
    next.state = ConnectionState::Active;
  } else if (stored.requested_permission) {
    previous = stored.permission;
    next.permission = *stored.requested_permission;
    next.requested_permission.reset();
  } else {
    return std::unexpected(nothing_to_approve());
  }
  return save_connection_change(
      state, caller, next, stored.revision,
      events::Payload::workspace_connection_approved(connection_change_payload(next, previous, false)));
}

Result<void> connections_decline(const AppState& state, const Principal& caller, std::string_view organisation_id,
                                 std::string_view from_workspace_id, std::string_view to_workspace_id) {
  auto read = load_connection_for_admin(state, caller, organisation_id, from_workspace_id, to_workspace_id);
  if (!read) return std::unexpected(std::move(read.error()));
  const WorkspaceConnection& stored = read->connection;
  if (stored.state == ConnectionState::Requested)
    return remove_connection(
        state, caller, stored,
        events::Payload::workspace_connection_declined(connection_change_payload(stored, std::nullopt, true)));
  if (!stored.requested_permission) return std::unexpected(nothing_to_approve());
  WorkspaceConnection next = touched(stored, caller, state.clock->now());
  next.requested_permission.reset();
  auto saved = save_connection_change(
      state, caller, next, stored.revision,
      events::Payload::workspace_connection_declined(connection_change_payload(next, stored.permission, false)));
  if (!saved) return std::unexpected(std::move(saved.error()));
  return {};
}

Result<WorkspaceConnectionPreview> connections_preview(const AppState& state, const Principal& caller,
                                                       std::string_view organisation_id,
                                                       std::string_view from_workspace_id,
                                                       std::string_view to_workspace_id,
                                                       ConnectionPermission permission) {
  if (caller.organisation_id() != organisation_id) return std::unexpected(AppError::not_found("organisation"));
  if (!administers_space(state, caller, organisation_id, from_workspace_id) &&
      !administers_space(state, caller, organisation_id, to_workspace_id))
    return std::unexpected(AppError::not_found("space"));
  auto graph = load_reach_graph(state, organisation_id);
  if (!graph) return std::unexpected(std::move(graph.error()));
  if (!(*graph)->spaces.contains(from_workspace_id) || !(*graph)->spaces.contains(to_workspace_id))
    return std::unexpected(AppError::not_found("space"));
  auto visible = visible_spaces(state, caller, organisation_id, **graph);
  if (!visible) return std::unexpected(std::move(visible.error()));

  // A space the caller may not see is never named: its gains fold into one "hidden"
  // entry per pair, with the rights joined.
  const auto shown = [&](const std::string& id) {
    return visible->contains(id) ? ref_of(**graph, id) : WorkspaceRef{std::string(kHiddenSpace), std::string()};
  };
  const ReachRights rights = rights_of(permission);
  WorkspaceConnectionPreview preview{.from = ref_of(**graph, from_workspace_id),
                                     .to = ref_of(**graph, to_workspace_id),
                                     .permission = permission,
                                     .gains = {}};
  std::vector<std::pair<std::pair<std::string, std::string>, RawReachGain>> folded;
  for (const RawReachGain& gain : reach_gains(**graph, from_workspace_id, to_workspace_id, rights.read, rights.write)) {
    const std::pair<std::string, std::string> key{shown(gain.space_id).id, shown(gain.reaches_id).id};
    const auto same = std::find_if(folded.begin(), folded.end(), [&](const auto& f) { return f.first == key; });
    if (same == folded.end()) {
      folded.emplace_back(key, gain);
      continue;
    }
    RawReachGain& joined = same->second;
    joined.before = {joined.before.read || gain.before.read, joined.before.write || gain.before.write};
    joined.after = {joined.after.read || gain.after.read, joined.after.write || gain.after.write};
  }
  for (const auto& [key, gain] : folded) {
    const bool had = gain.before.read || gain.before.write;
    preview.gains.push_back(ReachGain{
        .workspace = shown(gain.space_id),
        .reaches = shown(gain.reaches_id),
        .before = had ? std::optional<ConnectionPermission>(permission_of(gain.before.read, gain.before.write))
                      : std::nullopt,
        .after = permission_of(gain.after.read, gain.after.write)});
  }
  return preview;
}

}  // namespace rux
