// The event a change of an entry records when the caller acts on the space from another
// space through a connection rather than by a role of their own.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "proto/outbox_event.hpp"

namespace rux {

struct WorkspaceAccess;
namespace events {
struct EventStamper;
}

// `workspace_connection.file_written` naming the acting space, or none without one.
// `operation`: "created", "updated", "renamed", "moved", "trashed".
[[nodiscard]] std::optional<OutboxEvent> connection_write_event(
    const events::EventStamper& stamper, std::string_view actor_user_id, const WorkspaceAccess& access,
    std::string_view organisation_id, std::string_view workspace_id, std::string_view entry_id, std::string_view kind,
    std::string_view operation, std::int32_t version = 0);

}  // namespace rux
