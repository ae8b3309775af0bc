// conversation-messages.json: a person's life in conversations, for their data export.
//
// What they wrote (or an agent wrote for them), where they were mentioned (other people
// named by pseudonyms "Person 1", "Person 2", ... in order of meeting), their
// reactions, the asks put to them, their conversation profile and notification
// settings. Content of a private conversation goes only into an export the person asked
// for themself; otherwise their messages there are only counted.
#pragma once

#include <string_view>

#include <boost/json/value.hpp>

#include "base/app_error.hpp"

namespace rux {
struct AppState;
}

namespace rux::exports {

[[nodiscard]] Result<boost::json::value> export_conversation_section(const AppState& state,
                                                                     std::string_view organisation_id,
                                                                     std::string_view user_id, bool self_requested);

}  // namespace rux::exports
