#include "core/agent/tools/dispatch.hpp"

#include <limits>

#include <boost/json/array.hpp>

#include "base/json_writer.hpp"
#include "core/agent/model/model_client.hpp"
#include "core/agent/tools/file_tools.hpp"
#include "core/agent/tools/quote_tool.hpp"

namespace rux::tools {

namespace {

// Whole milliseconds, saturating.
std::uint64_t whole_ms(std::chrono::steady_clock::duration elapsed) {
  if (elapsed.count() < 0) return 0;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  return ms < 0 ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(ms);
}

ToolOutcome invalid_json(const ToolUse& use) {
  boost::json::object shown;
  shown[kInvalidJsonKey] = use.raw;
  ToolOutcome out = tool_output(true, shown, std::string(kInvalidJsonSummary));
  return out;
}

}  // namespace

ToolUse tool_use_of(const boost::json::object& block) {
  ToolUse use;
  const auto text = [&](std::string_view key) {
    const boost::json::value* v = block.if_contains(key);
    return v && v->is_string() ? std::string(v->as_string()) : std::string();
  };
  use.id = text("id");
  use.name = text("name");
  if (const boost::json::value* input = block.if_contains("input")) use.input = *input;
  else use.input = boost::json::object{};
  if (use.input.is_object()) {
    const boost::json::object& o = use.input.as_object();
    if (o.size() == 1) {
      const boost::json::value* raw = o.if_contains(kInvalidJsonKey);
      if (raw && raw->is_string()) {
        use.raw = std::string(raw->as_string());
        return use;  // not parsed
      }
    }
  }
  use.parsed = use.input;
  use.raw = to_json_text(use.input, KeyOrder::Insertion);
  return use;
}

void ToolDispatcher::register_runner(std::string name, ToolRunner runner) {
  runners_.insert_or_assign(std::move(name), std::move(runner));
}

bool ToolDispatcher::offers(std::string_view name) const { return runners_.find(name) != runners_.end(); }

const ToolRunner* ToolDispatcher::find(std::string_view name) const {
  auto it = runners_.find(name);
  return it == runners_.end() ? nullptr : &it->second;
}

const ToolDispatcher& builtin_tool_dispatcher() {
  static const ToolDispatcher dispatcher = [] {
    ToolDispatcher d;
    d.register_runner(std::string(kQuoteToolName), [](const ToolUse& use, const ToolContext& context) {
      return RunnerAnswer{run_quote_message(use, context), {}, false};
    });
    register_file_tools(d);
    return d;
  }();
  return dispatcher;
}

DispatchResult dispatch_tool_call(const ToolDispatcher& dispatcher, const ToolUse& use, const ToolContext& context,
                                  std::vector<ChatPart>& reply_parts, const SendToolEvent& send,
                                  const std::function<std::chrono::steady_clock::time_point()>& now) {
  const auto clock = [&] { return now ? now() : std::chrono::steady_clock::now(); };
  const auto started = clock();
  if (send) send(AgentToolCall{use.id, use.name, use.input});

  RunnerAnswer answer;
  if (!use.parsed) {
    answer.outcome = invalid_json(use);
  } else if (const ToolRunner* runner = dispatcher.find(use.name)) {
    answer = (*runner)(use, context);
  } else {
    answer.outcome = unknown_tool(use.name);
  }
  const ToolOutcome& outcome = answer.outcome;
  const ToolCallStatus status = outcome.is_error ? ToolCallStatus::Error : ToolCallStatus::Ok;

  if (send)
    send(AgentToolResult{use.id, status, outcome.summary, outcome.invalidates, outcome.files, outcome.view,
                         answer.sources});

  ToolCallPart part;
  part.id = use.id;
  part.name = use.name;
  part.input = use.input;
  part.status = status;
  part.summary = outcome.summary;
  part.files = outcome.files;
  part.view = outcome.view;
  part.sources = answer.sources;
  part.duration_ms = whole_ms(clock() - started);
  reply_parts.emplace_back(std::move(part));

  return DispatchResult{tool_result_block(use.id, outcome), answer.ends_turn};
}

void keep_offered_tools(ModelRequest& request, const ToolDispatcher& dispatcher) {
  boost::json::object* body = request.body.if_object();
  if (!body) return;
  boost::json::value* tools = body->if_contains("tools");
  if (!tools || !tools->is_array()) return;
  boost::json::array kept;
  for (const boost::json::value& definition : tools->as_array()) {
    const boost::json::value* name = definition.is_object() ? definition.as_object().if_contains("name") : nullptr;
    if (name && name->is_string() && dispatcher.offers(name->as_string())) kept.push_back(definition);
  }
  if (kept.empty()) body->erase("tools");
  else *tools = std::move(kept);
}

}  // namespace rux::tools
