// Changing the connections between spaces, and looking ahead at what a change gives.
//
//   connections_create   an admin of the asking space connects it to another: `active` at
//                        once when the caller also administers the target, else
//                        `requested`; an existing connection of that pair, in any state,
//                        is 409 `connection_exists`.
//   connections_update   a lower or equal permission takes effect for an admin of either
//                        side; a higher one waits for the target's admins unless the
//                        caller administers both.
//   connections_delete   an admin of either side; a requested connection is withdrawn so.
//   connections_approve  an admin of the target applies what waits, at the revision seen.
//   connections_decline  an admin of either side turns down what waits.
//   connections_preview  every new right a connection at a permission would give, to the
//                        asking space and to every space reaching it; spaces the caller
//                        may not see are shown as "hidden".
//
// Every change is a compare-and-set on `revision` (creation an insert-if-absent) that
// stores the connection with its two events, one for each space; a change that lost a
// race answers 409 `connection_changed` with the connection as stored now.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"
#include "base/record_codec.hpp"
#include "core/domain/reach/connection_view.hpp"
#include "core/domain/reach/reach_graph.hpp"
#include "records/enums.hpp"

namespace rux {

struct AppState;
struct Principal;

struct ReachGain {
  WorkspaceRef workspace;  // the space that gains (also written as `space`)
  WorkspaceRef reaches;
  std::optional<ConnectionPermission> before;
  ConnectionPermission after = ConnectionPermission::Read;
  friend bool operator==(const ReachGain&, const ReachGain&) = default;
};
constexpr auto describe(codec::Tag<ReachGain>) {
  using V = ReachGain;
  using codec::field;
  return codec::record("ReachGain", field("workspace", &V::workspace), field("reaches", &V::reaches),
                       field("before", &V::before).omit_if_none(), field("after", &V::after));
}

struct WorkspaceConnectionPreview {
  WorkspaceRef from;
  WorkspaceRef to;
  ConnectionPermission permission = ConnectionPermission::Read;
  std::vector<ReachGain> gains;
  friend bool operator==(const WorkspaceConnectionPreview&, const WorkspaceConnectionPreview&) = default;
};
constexpr auto describe(codec::Tag<WorkspaceConnectionPreview>) {
  using V = WorkspaceConnectionPreview;
  using codec::field;
  return codec::record("WorkspaceConnectionPreview", field("from", &V::from), field("to", &V::to),
                       field("permission", &V::permission), field("gains", &V::gains));
}

// One new right of a space X over a space Y, by ids, with the rights before and after.
struct RawReachGain {
  std::string space_id;
  std::string reaches_id;
  ReachRights before;
  ReachRights after;
  friend bool operator==(const RawReachGain&, const RawReachGain&) = default;
};

// Pure: the gains of the edge from -> to with these rights replacing any edge between
// them; those on `to` first, then by the reached then the reaching space's id.
[[nodiscard]] std::vector<RawReachGain> reach_gains(const ReachGraph& graph, std::string_view from,
                                                    std::string_view to, bool read, bool write);

// Blocking, each of them.
[[nodiscard]] Result<WorkspaceConnectionView> connections_create(const AppState& state, const Principal& caller,
                                                                 std::string_view organisation_id,
                                                                 std::string_view from_workspace_id,
                                                                 std::string_view to_workspace_id,
                                                                 ConnectionPermission permission);
[[nodiscard]] Result<WorkspaceConnectionView> connections_update(const AppState& state, const Principal& caller,
                                                                 std::string_view organisation_id,
                                                                 std::string_view from_workspace_id,
                                                                 std::string_view to_workspace_id,
                                                                 ConnectionPermission permission);
[[nodiscard]] Result<void> connections_delete(const AppState& state, const Principal& caller,
                                              std::string_view organisation_id, std::string_view from_workspace_id,
                                              std::string_view to_workspace_id);
[[nodiscard]] Result<WorkspaceConnectionView> connections_approve(const AppState& state, const Principal& caller,
                                                                  std::string_view organisation_id,
                                                                  std::string_view from_workspace_id,
                                                                  std::string_view to_workspace_id,
                                                                  std::int64_t revision);
[[nodiscard]] Result<void> connections_decline(const AppState& state, const Principal& caller,
                                               std::string_view organisation_id, std::string_view from_workspace_id,
                                               std::string_view to_workspace_id);
[[nodiscard]] Result<WorkspaceConnectionPreview> connections_preview(const AppState& state, const Principal& caller,
                                                                     std::string_view organisation_id,
                                                                     std::string_view from_workspace_id,
                                                                     std::string_view to_workspace_id,
                                                                     ConnectionPermission permission);

}  // namespace rux
