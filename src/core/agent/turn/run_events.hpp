// The events of one assistant run, as the turn sends them and as the run's log keeps
// them: each has a name (the reply stream's `event:` field) and a JSON data object (its
// `data:` field), with keys in the order the readers of the log expect. Optional keys
// are left out when they hold nothing.
//
// The turn sends these through a RunEventChannel (run_event_channel.hpp); the event pump
// (event_pump.hpp) writes them to the job's event log.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/json/value.hpp>

#include "base/record_codec.hpp"
#include "records/chat_message.hpp"

namespace rux::turn {

namespace run_event {
struct MessageStart {
  std::string message_id;
  std::string model;
};
struct TextDelta {
  std::string text;
};
struct Thinking {
  std::string text;
};
struct ToolCall {
  std::string id;
  std::string name;
  boost::json::value input;
};
// The kinds of data a tool's change makes stale for the client.
enum class InvalidatedData { Workspaces, Members, Entries, Files, Trash, Storage, Conversations, Records };
RUX_ENUM_SPELLINGS(InvalidatedData, "workspaces", "members", "entries", "files", "trash", "storage", "conversations",
                   "records")

struct ToolResult {
  std::string id;
  ToolCallStatus status = ToolCallStatus::Ok;
  std::string summary;
  std::vector<InvalidatedData> invalidates;
  std::vector<FileRef> files;  // left out when empty
  std::optional<ToolView> view;
  std::vector<WebSource> sources;  // left out when empty
};
constexpr auto describe(codec::Tag<ToolResult>) {
  using R = ToolResult;
  using codec::field;
  return codec::record("AgentToolResult", field("id", &R::id), field("status", &R::status),
                       field("summary", &R::summary), field("invalidates", &R::invalidates),
                       field("files", &R::files).defaulted().omit_if_empty(),
                       field("view", &R::view).defaulted().omit_if_none(),
                       field("sources", &R::sources).defaulted().omit_if_empty());
}
struct ToolProgress {
  std::string tool_use_id;
  std::string event;
  boost::json::value data;
};
constexpr auto describe(codec::Tag<ToolProgress>) {
  using R = ToolProgress;
  using codec::field;
  return codec::record("AgentToolProgress", field("tool_use_id", &R::tool_use_id), field("event", &R::event),
                       field("data", &R::data));
}
struct SandboxStatus {
  std::string state;  // starting, ready, stopping, stopped, unavailable
  std::optional<std::string> reason;
};
struct Done {
  ChatMessage message;  // the finished reply
};
struct Error {
  std::string code;
  std::string message;
};
}  // namespace run_event

// The app instance, saved and pending change events join this list with the sandbox and
// the change sets that send them.
using AgentStreamEvent =
    std::variant<run_event::MessageStart, run_event::TextDelta, run_event::Thinking, run_event::ToolCall,
                 run_event::ToolResult, run_event::ToolProgress, run_event::SandboxStatus, run_event::Done,
                 run_event::Error>;

// "message_start", "text_delta", "thinking", "tool_call", "tool_result", "tool_progress",
// "sandbox_status", "done", "error".
[[nodiscard]] std::string_view run_event_name(const AgentStreamEvent& event);

// The JSON text of the event's data.
[[nodiscard]] std::string write_run_event_data(const AgentStreamEvent& event);

}  // namespace rux::turn
