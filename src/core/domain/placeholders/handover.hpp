// Handing a placeholder's messages to the person who linked their Slack or Teams
// account: conversation by conversation, every copy of every message the placeholder
// wrote (current and in kept versions) gets the person as author and, in its model
// form, the person's author block; the author index learns the person; the
// placeholder's index entries go.
//
//   skipped: a conversation without a channel, or whose channel or space the person is
//            not an active member of (its messages stay with the placeholder)
//   leases:  the conversation's own lease (kept fresh), then its placeholder lease
//   entries: a moved message's entry goes; an entry whose message is found nowhere goes
//            (its mirror copy marked deleted) only once it is older than 10 minutes
//   after:   messages left under the placeholder (conversations the person may not
//            see): the person is recorded as its owner; none left: the placeholder goes
//            (and comes back if a message was indexed meanwhile), and so does the link
//
// Only an active person receives messages.
#pragma once

#include <string_view>

#include "base/app_error.hpp"
#include "records/enums.hpp"

namespace rux {
struct AppState;
struct ConversationRecord;
}  // namespace rux

namespace rux::placeholders {

// Blocking: one store read, or two for a channel thread.
[[nodiscard]] Result<bool> may_receive_placeholder_messages(const AppState& state,
                                                            const ConversationRecord& conversation,
                                                            std::string_view user_id);

// Blocking. `placeholder_id` is the linked account's placeholder.
[[nodiscard]] Result<void> hand_over_placeholder_messages(const AppState& state, std::string_view organisation_id,
                                                          std::string_view user_id, std::string_view placeholder_id,
                                                          ChatPlatform platform);

}  // namespace rux::placeholders
