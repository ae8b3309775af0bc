// A space's live event stream (streamSpaceEvents): the hints the live hub carries for
// one space, written as server-sent event frames, with a heartbeat and a re-check of
// the caller's right to see the space.
//
//   open_space_event_stream   the access check (`read_content`), the hub, the
//                             subscription, then the feed below writing into a sink
//   space_event_frame         one hint as "event: <name>\ndata: <json>\n\n"
//   recheck_space_stream      the caller's session, person and access, read afresh
//
// The feed holds no thread. The hub's wake-up (on the publisher's thread, under the
// hub's lock) only schedules a pump on the timer queue; the pump, the heartbeat and the
// re-check all run there, one at a time:
//
//   streaming --hint--> frame sent (members/workspace: re-checked first)
//   streaming --25 s without a frame--> ":" comment
//   streaming --every 300 s--> re-checked
//   re-check refused --> "event: revoked" with {} --> ended
//   subscription ended (hub dropped a slow subscriber) --> ended
//   sink full (client not reading) or gone --> ended
//   the program going down --> ended
//
// The re-check loads the session and the person again rather than trusting what was
// true when the stream opened, so a deactivated person or an ended session is revoked
// as surely as a removed member. A stream that falls behind ends; its client refetches
// everything after reconnecting, which is what it has to do after missed hints anyway.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "base/app_error.hpp"
#include "core/events/frame_sink.hpp"

namespace rux {

struct AppState;
struct Principal;

namespace events {
struct LiveInvalidation;
}

inline constexpr std::chrono::seconds kSpaceEventHeartbeat{25};
inline constexpr std::chrono::seconds kSpaceEventRecheck{300};
inline constexpr std::string_view kRevokedFrame = "event: revoked\ndata: {}\n\n";

// The frame of one hint: its name, and as data exactly the fields it carries, in the
// order parent_ids, file_id, version_id, revision, scan_status, collection_id.
[[nodiscard]] std::string space_event_frame(const events::LiveInvalidation& item);

// Passes while the caller may still read the space's content: the session (when the
// stream opened with one) still live, the person still there and not deactivated (a
// service identity still there and active, its key not expired), and the access check
// for `read_content` passing. Blocking: a few store reads.
[[nodiscard]] Result<void> recheck_space_stream(const AppState& state, const Principal& opened_as,
                                                std::string_view organisation_id, std::string_view workspace_id);

// Checks, subscribes and starts feeding `sink`. Refusals come before anything is
// written: the access check's, 503 `live_unavailable` "live updates are not available;
// poll instead" without a hub (or without the timers the feed runs on).
[[nodiscard]] Result<void> open_space_event_stream(const AppState& state, const Principal& caller,
                                                   std::string_view organisation_id, std::string_view workspace_id,
                                                   std::shared_ptr<FrameSink> sink);

}  // namespace rux
