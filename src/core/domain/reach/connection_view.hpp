// The JSON form of a connection between two spaces, the conflict every connection
// change answers when the stored revision moved on, and the payload of the connection
// events.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "base/app_error.hpp"
#include "base/record_codec.hpp"
#include "core/store/workspace_graph_store.hpp"
#include "proto/event_messages.hpp"
#include "records/workspace_record.hpp"

namespace rux {

// A space by id and current name; the name is empty for a space the organisation no
// longer has.
struct WorkspaceRef {
  std::string id;
  std::string name;
  friend bool operator==(const WorkspaceRef&, const WorkspaceRef&) = default;
};
constexpr auto describe(codec::Tag<WorkspaceRef>) {
  return codec::record("WorkspaceRef", codec::field("id", &WorkspaceRef::id),
                       codec::field("name", &WorkspaceRef::name));
}

struct WorkspaceConnectionView {
  WorkspaceRef from;
  WorkspaceRef to;
  ConnectionPermission permission = ConnectionPermission::Read;
  std::string state;  // "active" or "requested"
  std::optional<ConnectionPermission> requested_permission;
  std::optional<std::string> requested_by;
  std::optional<Timestamp> requested_at;
  std::optional<std::string> approved_by;
  std::optional<Timestamp> approved_at;
  bool can_approve = false;
  std::int64_t revision = 0;  // pass it to approve, so an approval applies what was seen
  std::string created_by;
  Timestamp created_at;
  Timestamp updated_at;
  friend bool operator==(const WorkspaceConnectionView&, const WorkspaceConnectionView&) = default;
};
constexpr auto describe(codec::Tag<WorkspaceConnectionView>) {
  using V = WorkspaceConnectionView;
  using codec::field;
  return codec::record("WorkspaceConnection", field("from", &V::from), field("to", &V::to),
                       field("permission", &V::permission), field("state", &V::state),
                       field("requested_permission", &V::requested_permission).omit_if_none(),
                       field("requested_by", &V::requested_by).omit_if_none(),
                       field("requested_at", &V::requested_at).omit_if_none(),
                       field("approved_by", &V::approved_by).omit_if_none(),
                       field("approved_at", &V::approved_at).omit_if_none(), field("can_approve", &V::can_approve),
                       field("revision", &V::revision), field("created_by", &V::created_by),
                       field("created_at", &V::created_at), field("updated_at", &V::updated_at));
}

// `caller_administers_to`: the caller passes the space administration check on `to`.
// Nothing waits on an active connection without a requested permission, so nobody may
// approve it.
[[nodiscard]] WorkspaceConnectionView connection_view(const store::WorkspaceConnection& connection,
                                                      std::span<const WorkspaceRecord> spaces,
                                                      bool caller_administers_to);

// 409 `connection_changed`, details {"current": the view, or null when it is gone}.
[[nodiscard]] AppError connection_changed_error(const std::optional<WorkspaceConnectionView>& current);

// `permission` and `state` are empty when the connection is gone.
[[nodiscard]] events::WorkspaceConnectionChange connection_change_payload(
    const store::WorkspaceConnection& connection, std::optional<ConnectionPermission> previous, bool gone);

}  // namespace rux
