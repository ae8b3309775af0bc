// A conversation's live stream (streamConversationEvents): one server-sent event per
// notice of the conversation live log (live_log.hpp), whose id is the notice's position
// and whose name is its kind. A notice carries only ids: for a message notice the stream
// reads the message as it is when the notice goes out (a deleted one as its tombstone).
//
//   opening   the gate of conversations with people (closed: 404 "conversation people
//             not found"), the readable conversation, Last-Event-ID (none: from the
//             head, so only what happens from now on), then the subscription; a
//             position the log no longer keeps gets one `resync` event and the end
//   streaming --notice--> re-check, then the event (with the message for a message
//                         notice; without it when the message is gone or unreadable)
//             --15 s without a frame--> ":" comment
//             --30 s without a notice--> re-check
//             --re-check refused--> ended, nothing more written
//             --fell behind the log's bound--> `resync`, ended: the client reloads
//
// The feed holds no thread: the log's wake-up only schedules a pump on the state's
// timers, where the pump, the keep-alive and the re-check run one at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include <boost/json/object.hpp>

#include "base/app_error.hpp"
#include "core/domain/conversations/live_log.hpp"
#include "records/chat_message.hpp"

namespace rux {
struct AppState;
struct Principal;
class FrameSink;
}  // namespace rux

namespace rux::conversations {

inline constexpr std::chrono::seconds kLiveKeepAlive{15};
inline constexpr std::chrono::seconds kLiveRecheck{30};

// The data of one event: kind and conversation always, then the message and run ids
// and the message when there are some.
[[nodiscard]] boost::json::object conversation_stream_event(const ConversationLiveEvent& notice,
                                                            const std::optional<ChatMessage>& message,
                                                            AnswerKeyAlias alias);

// The whole frame of one delivery.
[[nodiscard]] std::string conversation_stream_frame(const ConversationLiveEvent& notice,
                                                    const std::optional<ChatMessage>& message,
                                                    AnswerKeyAlias alias);

// Checks, subscribes and starts feeding `sink`; refusals come before anything is written.
// `last_event_id` is the request's header, when it has one.
[[nodiscard]] Result<void> open_conversation_event_stream(const AppState& state, const Principal& caller,
                                                          std::string_view organisation_id,
                                                          std::string_view workspace_id,
                                                          std::string_view conversation_id,
                                                          std::optional<std::string_view> last_event_id,
                                                          AnswerKeyAlias alias, std::shared_ptr<FrameSink> sink);

}  // namespace rux::conversations
