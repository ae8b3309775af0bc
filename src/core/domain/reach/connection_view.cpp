#include "core/domain/reach/connection_view.hpp"

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>

#include "base/record_codec_impl.hpp"

RUX_RECORD_CODEC(rux::WorkspaceRef)
RUX_RECORD_CODEC(rux::WorkspaceConnectionView)

namespace rux {
namespace {

WorkspaceRef ref_of(const std::string& id, std::span<const WorkspaceRecord> spaces) {
  for (const WorkspaceRecord& w : spaces)
    if (w.id == id) return {id, w.name};
  return {id, ""};
}

std::string state_text(store::ConnectionState s) { return s == store::ConnectionState::Active ? "active" : "requested"; }

}  // namespace

WorkspaceConnectionView connection_view(const store::WorkspaceConnection& c, std::span<const WorkspaceRecord> spaces,
                                        bool caller_administers_to) {
  const bool waiting = c.state != store::ConnectionState::Active || c.requested_permission.has_value();
  return WorkspaceConnectionView{.from = ref_of(c.from_workspace_id, spaces),
                                 .to = ref_of(c.to_workspace_id, spaces),
                                 .permission = c.permission,
                                 .state = state_text(c.state),
                                 .requested_permission = c.requested_permission,
                                 .requested_by = c.requested_by,
                                 .requested_at = c.requested_at,
                                 .approved_by = c.approved_by,
                                 .approved_at = c.approved_at,
                                 .can_approve = waiting && caller_administers_to,
                                 .revision = c.revision,
                                 .created_by = c.created_by,
                                 .created_at = c.created_at,
                                 .updated_at = c.updated_at};
}

AppError connection_changed_error(const std::optional<WorkspaceConnectionView>& current) {
  boost::json::object details;
  details["current"] = current ? boost::json::parse(write_record_sorted(*current)) : boost::json::value(nullptr);
  return AppError::make(409, "connection_changed", "the connection was changed since you loaded it")
      .with_details(std::move(details));
}

events::WorkspaceConnectionChange connection_change_payload(const store::WorkspaceConnection& c,
                                                            std::optional<ConnectionPermission> previous, bool gone) {
  events::WorkspaceConnectionChange out;
  out.from_workspace_id = c.from_workspace_id;
  out.to_workspace_id = c.to_workspace_id;
  if (!gone) {
    out.permission = std::string(enum_text(c.permission));
    out.state = state_text(c.state);
  }
  if (previous) out.previous_permission = std::string(enum_text(*previous));
  if (c.requested_permission) out.requested_permission = std::string(enum_text(*c.requested_permission));
  return out;
}

}  // namespace rux
