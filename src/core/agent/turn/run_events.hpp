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

#include <boost/json/value.hpp>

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

using AgentStreamEvent = std::variant<run_event::MessageStart, run_event::TextDelta, run_event::Thinking,
                                      run_event::ToolCall, run_event::SandboxStatus, run_event::Done,
                                      run_event::Error>;

// "message_start", "text_delta", "thinking", "tool_call", "sandbox_status", "done", "error".
[[nodiscard]] std::string_view run_event_name(const AgentStreamEvent& event);

// The JSON text of the event's data.
[[nodiscard]] std::string write_run_event_data(const AgentStreamEvent& event);

}  // namespace rux::turn
