// run_model_loop: the steps of one assistant turn. A step builds the request from the
// history, compacts an over-long history (compaction.hpp), makes one streamed model call,
// turns the stream into reply parts, thinking entries and run events, and then either
// ends the turn or runs the model's tool calls and starts the next step.
//
// The loop owns nothing it writes: `messages`, `reply_parts` and `reply_thinking` belong
// to the caller, which stores what they hold whether the loop succeeded or failed.
//
// Blocking, on the turn's own thread. The stop token is the run's cancellation: it drops
// the model call in progress, and the loop looks at it before each step.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "core/agent/model/model_client.hpp"
#include "core/agent/model/model_request.hpp"
#include "core/agent/model/turn_failure.hpp"
#include "core/agent/tools/dispatch.hpp"
#include "core/domain/conversations/run_events.hpp"
#include "records/chat_message.hpp"

namespace rux {
class Sleeper;
}

namespace rux::turn {

using SendRunEvent = std::function<void(AgentStreamEvent)>;

// The turn's billing, as the runner supplies it (core/agent/turn/turn_billing.hpp); an
// empty hook is skipped. `check` runs before each model call and ends the turn with its
// failure, and again after a compaction summary. `record` runs after each model call,
// failed ones included, with its source ("agent_turn", or "compaction" for a summary),
// the call's number within the turn (from 1), the usage and the status ("ok", "refused", "cancelled", "error").
struct TurnBillingHooks {
  std::function<std::optional<TurnFailure>()> check;
  std::function<void(std::string_view source, std::uint64_t call, const boost::json::object& usage,
                     std::string_view status)>
      record;
};

struct ModelLoopInput {
  const ModelClient* client = nullptr;
  std::string model;
  const RequestAgent* agent = nullptr;  // none: the built-in assistant
  std::optional<std::uint32_t> step_limit;
  PromptSwitches switches;
  ToolDefinitionLists tools;  // empty lists: the request offers no tools
  bool run_code = false;
  bool sandbox = false;
  // The model that writes compaction summaries; none switches compaction off.
  std::optional<std::string> summariser;
  SendRunEvent send;
  std::stop_token stop;
  std::shared_ptr<const Sleeper> sleeper;  // the durations of thinking blocks and tool calls
  // The runners of the model's tool calls; the request offers only the tools they run.
  // None: no tool is offered and every call is answered as an unknown tool.
  const tools::ToolDispatcher* dispatcher = nullptr;
  tools::ToolContext tool_context;
  TurnBillingHooks billing;
};

struct ModelLoopState {
  std::vector<boost::json::value> messages;  // the model-facing history; the loop extends it
  std::vector<ChatPart> reply_parts;
  std::vector<ChatThinking> reply_thinking;
};

inline constexpr std::string_view kIterationLimitMessage = "The assistant took too many steps and was stopped.";
inline constexpr std::string_view kRefusedMessage = "The assistant declined to continue with this request.";
inline constexpr std::string_view kCutOffToolCallMessage = "The response was cut off before a tool call finished.";
inline constexpr std::string_view kNoMessageStop = "the stream ended before message_stop";

[[nodiscard]] std::expected<void, TurnFailure> run_model_loop(const ModelLoopInput& input, ModelLoopState& state);

// What one streamed call left: its blocks in index order, the stop reason and the usage.
struct CallResult {
  boost::json::array blocks;
  std::optional<std::string> stop_reason;
  boost::json::object usage;
};

// One streamed call: events sent, parts and thinking appended as they arrive. A
// cancellation fails it with "The run was stopped.". `usage_seen`, when given, gets the
// usage the call reported, also when the call fails.
[[nodiscard]] std::expected<CallResult, TurnFailure> stream_model_call(const ModelLoopInput& input,
                                                                       const ModelRequest& request,
                                                                       ModelLoopState& state,
                                                                       boost::json::object* usage_seen = nullptr);

}  // namespace rux::turn
