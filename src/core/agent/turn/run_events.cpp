#include "core/agent/turn/run_events.hpp"

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "base/record_codec_impl.hpp"

namespace rux::turn {

namespace {

template <class... F>
struct Overload : F... {
  using F::operator()...;
};

}  // namespace

std::string_view run_event_name(const AgentStreamEvent& event) {
  return std::visit(Overload{
                        [](const run_event::MessageStart&) { return std::string_view("message_start"); },
                        [](const run_event::TextDelta&) { return std::string_view("text_delta"); },
                        [](const run_event::Thinking&) { return std::string_view("thinking"); },
                        [](const run_event::ToolCall&) { return std::string_view("tool_call"); },
                        [](const run_event::ToolResult&) { return std::string_view("tool_result"); },
                        [](const run_event::ToolProgress&) { return std::string_view("tool_progress"); },
                        [](const run_event::SandboxStatus&) { return std::string_view("sandbox_status"); },
                        [](const run_event::Done&) { return std::string_view("done"); },
                        [](const run_event::Error&) { return std::string_view("error"); },
                    },
                    event);
}

std::string write_run_event_data(const AgentStreamEvent& event) {
  if (const auto* result = std::get_if<run_event::ToolResult>(&event)) return write_record(*result);
  if (const auto* progress = std::get_if<run_event::ToolProgress>(&event)) return write_record(*progress);
  boost::json::object data = std::visit(
      Overload{
          [](const run_event::MessageStart& e) {
            return boost::json::object{{"message_id", e.message_id}, {"model", e.model}};
          },
          [](const run_event::TextDelta& e) { return boost::json::object{{"text", e.text}}; },
          [](const run_event::Thinking& e) { return boost::json::object{{"text", e.text}}; },
          [](const run_event::ToolCall& e) {
            return boost::json::object{{"id", e.id}, {"name", e.name}, {"input", e.input}};
          },
          [](const run_event::ToolResult&) { return boost::json::object{}; },
          [](const run_event::ToolProgress&) { return boost::json::object{}; },
          [](const run_event::SandboxStatus& e) {
            boost::json::object o{{"state", e.state}};
            if (e.reason) o["reason"] = *e.reason;
            return o;
          },
          [](const run_event::Done& e) {
            // The message as it is stored: the same object a reader of the chat gets back.
            return boost::json::object{{"message", boost::json::parse(e.message.serialize())}};
          },
          [](const run_event::Error& e) {
            return boost::json::object{{"code", e.code}, {"message", e.message}};
          },
      },
      event);
  return boost::json::serialize(data);
}

}  // namespace rux::turn
