// dispatch_tool_call: runs one tool call the model asked for and gives back the
// `tool_result` block that answers it. Around every tool it does the same four things:
// it announces the call on the run's stream (`tool_call`, then `tool_result`), finds the
// runner registered for the name, records the call as a `tool_call` part of the reply,
// and shapes the outcome as the block the model reads.
//
// A tool is offered to the model only while a runner is registered for its name
// (keep_offered_tools), so the model is never told of a tool the turn cannot run. A name
// without a runner is answered `unknown_tool` "Unknown tool <name>".
//
// The dispatcher never fails: every refusal and failure is an error outcome, and the turn
// goes on. Calls of one turn run one after another on the turn's thread.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "core/agent/tools/tool_outcome.hpp"
#include "core/domain/conversations/run_events.hpp"
#include "records/chat_message.hpp"

namespace rux {
struct AppState;
struct Principal;
struct ModelRequest;
}  // namespace rux

namespace rux::tools {

inline constexpr std::string_view kInvalidJsonKey = "INVALID_JSON";
inline constexpr std::string_view kInvalidJsonSummary = "The tool input was not valid JSON";

// One tool use of an assistant response.
struct ToolUse {
  std::string id;
  std::string name;
  boost::json::value input;                 // as shown: {"INVALID_JSON":<raw>} when it did not parse
  std::optional<boost::json::value> parsed;  // absent when the input text was not valid JSON
  std::string raw;                          // the input text
};

// The tool use of a `tool_use` content block, as the model loop stored it.
[[nodiscard]] ToolUse tool_use_of(const boost::json::object& block);

// What a flow step's turn may touch and owes back.
struct StepScope {
  std::optional<std::set<std::string, std::less<>>> file_ids;  // none: every file
  std::optional<boost::json::value> result_schema;
  std::string result_key;  // the blob key the step reads its result from
};

// What a turn lends every call.
struct ToolContext {
  const AppState* state = nullptr;
  const Principal* principal = nullptr;
  std::optional<std::string> workspace_id;  // none: the conversation is outside a space
  std::string conversation_id;
  std::stop_token stop;
  // The spaces the conversation's space reads files of, nearest first.
  std::vector<std::string> connected_spaces;
  // The tools the turn's agent may call; none: every tool the turn offers.
  std::optional<std::vector<std::string>> allowed_tools;
  std::optional<StepScope> step_scope;  // only in a flow step's turn
};

// What a runner answers.
struct RunnerAnswer {
  ToolOutcome outcome;
  std::vector<WebSource> sources;
  bool ends_turn = false;  // an ask went to a person: the turn ends after this round
};

using ToolRunner = std::function<RunnerAnswer(const ToolUse& use, const ToolContext& context)>;

// The runners of a turn, by tool name. Built once and then only read.
class ToolDispatcher {
 public:
  void register_runner(std::string name, ToolRunner runner);
  [[nodiscard]] bool offers(std::string_view name) const;
  [[nodiscard]] const ToolRunner* find(std::string_view name) const;

 private:
  std::map<std::string, ToolRunner, std::less<>> runners_;
};

// The dispatcher with every tool this program can run today.
[[nodiscard]] const ToolDispatcher& builtin_tool_dispatcher();

struct DispatchResult {
  boost::json::object block;  // the `tool_result` block
  bool ends_turn = false;
};

using SendToolEvent = std::function<void(AgentStreamEvent)>;

// Blocking: runs the call and appends its part to `reply_parts`. `clock` times the call
// (none: the steady clock of the process).
[[nodiscard]] DispatchResult dispatch_tool_call(const ToolDispatcher& dispatcher, const ToolUse& use,
                                                const ToolContext& context, std::vector<ChatPart>& reply_parts,
                                                const SendToolEvent& send,
                                                const std::function<std::chrono::steady_clock::time_point()>& now = {});

// Drops from the request's `tools` every definition whose runner is not registered.
void keep_offered_tools(ModelRequest& request, const ToolDispatcher& dispatcher);

}  // namespace rux::tools
