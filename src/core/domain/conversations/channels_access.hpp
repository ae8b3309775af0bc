// Finding one channel of a space for a caller. Channels must be reachable at all in the
// organisation, and a channel the caller may not know of is answered exactly like one
// that does not exist: 404 "channel not found".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/app_error.hpp"
#include "core/domain/spaces/space_access.hpp"
#include "records/channel_records.hpp"

namespace rux {

struct AppState;
struct Principal;

// Blocking: the release gate's reads. The installation's channel switch must be on and
// conversations with people released.
[[nodiscard]] Result<void> require_channels(const AppState& state);

// A channel as the caller sees it.
struct ReadableChannel {
  WorkspaceAccess space;
  ChannelRecord channel;
  std::optional<ChannelMemberRecord> membership;  // the caller's entry, when there is one
  std::optional<std::string> binding_id;          // the chat-platform binding, only when readable
  // False only for a space manager or the channel's creator who is otherwise not
  // admitted: they see its name and count, not its content.
  bool readable = false;
};

// Blocking. An open channel is readable by whoever may read the space's content; an
// invited one only by a person with a membership entry, and only while its chat-platform
// channel has not been deleted.
[[nodiscard]] Result<ReadableChannel> load_readable_channel(const AppState& state, const Principal& caller,
                                                            std::string_view organisation_id,
                                                            std::string_view workspace_id,
                                                            std::string_view channel_id);

}  // namespace rux
