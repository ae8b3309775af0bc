// Ids computed instead of drawn, so that every process, retry and restart arrives at
// the same value without storing a lookup: a space's default and updates channels, and
// the `conversation.message_posted` event of a message (posting a message twice
// records one event).
#pragma once

#include <string>
#include <string_view>

#include "base/time.hpp"

namespace rux {

struct ChannelRecord;

// Channel purpose words; each is exactly 15 characters, part of the derived ids.
inline constexpr std::string_view kDefaultChannelPurpose = "default-channel";
inline constexpr std::string_view kUpdatesChannelPurpose = "updates-channel";

// uuid_from_text of "<purpose>\n<organisation id>\n<space id>".
[[nodiscard]] std::string stable_uuid(std::string_view purpose, std::string_view organisation_id,
                                      std::string_view workspace_id);
[[nodiscard]] std::string default_channel_id(std::string_view organisation_id, std::string_view workspace_id);
[[nodiscard]] std::string updates_channel_id(std::string_view organisation_id, std::string_view workspace_id);
// The record's id is the default channel id of its organisation and space.
[[nodiscard]] bool is_default_channel(const ChannelRecord& channel);

// A version-7 layout whose time is the message's `created_at` (milliseconds, 0 before
// the epoch) and whose other bits come from SHA-256("message_posted\n<conversation
// id>\n<message id>"), so the events of one conversation sort by their messages' times.
[[nodiscard]] std::string posted_event_id(std::string_view conversation_id, std::string_view message_id,
                                          Timestamp created_at);

}  // namespace rux
