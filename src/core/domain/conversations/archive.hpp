// A person takes a conversation out of their own lists without leaving it: archiving
// stamps `archived_at` on their own participant record (and marks read their unread
// notifications about it), unarchiving clears it. Nobody else's lists change. Asking
// for the state the record already has writes nothing and records no event. A
// channel's threads are not archived this way: their readers leave the channel.
#pragma once

#include <string_view>

#include "base/app_error.hpp"
#include "core/domain/conversations/views.hpp"

namespace rux {

struct AppState;
struct Principal;

// Blocking. The caller's view of the conversation afterwards.
[[nodiscard]] Result<ConversationView> set_conversation_archived(const AppState& state, const Principal& caller,
                                                                 std::string_view organisation_id,
                                                                 std::string_view workspace_id,
                                                                 std::string_view conversation_id, bool archive);

}  // namespace rux
