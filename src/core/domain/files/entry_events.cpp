#include "core/domain/files/entry_events.hpp"

#include <string>

#include "core/domain/files/entry_loading.hpp"
#include "core/events/build_event.hpp"
#include "proto/event_messages.hpp"

namespace rux {

std::optional<OutboxEvent> connection_write_event(const events::EventStamper& stamper, std::string_view actor_user_id,
                                                  const WorkspaceAccess& access, std::string_view organisation_id,
                                                  std::string_view workspace_id, std::string_view entry_id,
                                                  std::string_view kind, std::string_view operation,
                                                  std::int32_t version) {
  const auto origin = acting_via_space(access);
  if (!origin) return std::nullopt;
  return events::build_event(stamper, actor_user_id, organisation_id, workspace_id,
                             events::Payload::workspace_connection_file_written(events::WorkspaceConnectionFileWritten{
                                 .target_workspace_id = std::string(workspace_id),
                                 .origin_workspace_id = *origin,
                                 .entry_id = std::string(entry_id),
                                 .entry_kind = std::string(kind),
                                 .operation = std::string(operation),
                                 .version = version}));
}

}  // namespace rux
