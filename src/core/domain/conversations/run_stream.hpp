// A run's reply as server-sent events: a view of the run job's event log from a client's
// position, ending at the reply's `done` or `error`.
//
// The feed holds no thread and costs nothing while the run is quiet: the log's waker
// schedules a pump on the state's timers when the run writes, and after 5 quiet
// seconds a timer reads the job itself, so a run whose log expired or that ended
// without a last event still ends the stream with its outcome. A keep-alive comment
// goes out after 15 s without a frame. Each batch of frames is preceded by a re-check
// that the caller's session is live and the conversation still readable; the
// program's shutdown ends every open stream.
//
//   job.status failed/cancelled/dead -> last frame `error` {code, message}
//   other job.* events                -> skipped
//
// A frame's id counts the frames of the run (1 for its first), whoever reads it: the
// queue's bookkeeping entries in the same log take no id, so a fresh run's frames are
// numbered 1..n, and a client resumes after the id it saw last.
//   done / error                      -> last frame
//   anything else                     -> passed on as the turn wrote it
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

#include "base/app_error.hpp"
#include "records/chat_message.hpp"
#include "records/job_record.hpp"

namespace rux {
struct AppState;
struct Principal;
struct ConversationRecord;
class FrameSink;
namespace jobs {
struct JobEvent;
}
}  // namespace rux

namespace rux::conversations {

inline constexpr std::chrono::seconds kRunOutcomeCheck{5};
inline constexpr std::chrono::seconds kRunKeepAlive{15};

// One frame: "id: <position>\nevent: <name>\ndata: <compact JSON, keys sorted>\n\n".
// The objects a client reads as records (a tool's `view`, each of `files`, and inside
// `message` each of `file_links` and each part's `view` and `files`) also carry the
// alias of each of their keys.
[[nodiscard]] std::string build_sse_frame(std::uint64_t position, std::string_view name,
                                          const boost::json::value& data, AnswerKeyAlias alias = nullptr);

struct StreamFrame {
  std::string frame;
  bool last = false;
};
// None: the event is not for the client.
[[nodiscard]] std::optional<StreamFrame> to_stream_event(const jobs::JobEvent& event, AnswerKeyAlias alias = nullptr);

// The last frame of a run that ended as the job record says: for a run that succeeded,
// `done` with its reply as stored (thinking only for the requester), or `error`
// "reply_unavailable" when the reply is gone. None while it runs, or when the reply
// could not be read (the next check tries again). Blocking: reads the conversation.
[[nodiscard]] std::optional<StreamFrame> run_outcome_frame(const AppState& state, const JobRecord& job,
                                                           std::uint64_t position, bool for_requester,
                                                           AnswerKeyAlias alias);

// The `last-event-id` header as a position: 0 without it; else a decimal number, or 422
// "Last-Event-ID must be an event id from this stream".
[[nodiscard]] Result<std::uint64_t> parse_last_event_id(std::optional<std::string_view> header);

// Subscribes to the run's log after `after` and starts feeding `sink`. 503 `unavailable`
// when the log cannot be followed.
[[nodiscard]] Result<void> open_run_stream(const AppState& state, const JobRecord& job, const Principal& caller,
                                           const ConversationRecord& conversation, std::uint64_t after,
                                           AnswerKeyAlias alias, std::shared_ptr<FrameSink> sink);

}  // namespace rux::conversations
