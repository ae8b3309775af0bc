#include "core/domain/conversations/run_events.hpp"

#include <boost/json/parse.hpp>

#include "base/record_codec_impl.hpp"

RUX_RECORD_CODEC(rux::HelpReference)
RUX_RECORD_CODEC(rux::FileProblem)
RUX_RECORD_CODEC(rux::FileCheck)
RUX_RECORD_CODEC(rux::SandboxSavedFile)
RUX_RECORD_CODEC(rux::PendingDeleteItem)
RUX_RECORD_CODEC(rux::PendingConflictItem)
RUX_RECORD_CODEC(rux::AppProcessStatus)
RUX_RECORD_CODEC(rux::AppInstanceStatus)
RUX_RECORD_CODEC(rux::AppInstance)
RUX_RECORD_CODEC(rux::AgentMessageStart)
RUX_RECORD_CODEC(rux::AgentTextDelta)
RUX_RECORD_CODEC(rux::AgentThinking)
RUX_RECORD_CODEC(rux::AgentToolCall)
RUX_RECORD_CODEC(rux::AgentToolResult)
RUX_RECORD_CODEC(rux::AgentToolProgress)
RUX_RECORD_CODEC(rux::AgentSandboxStatus)
RUX_RECORD_CODEC(rux::AgentChangesSaved)
RUX_RECORD_CODEC(rux::AgentChangesPending)
RUX_RECORD_CODEC(rux::AgentError)

namespace rux {

namespace {

// A tool's input may nest deeper than stored records do.
boost::json::value parse_written(const std::string& text) {
  boost::json::parse_options options;
  options.max_depth = 8 * JsonPull::kDepthLimit;
  return boost::json::parse(text, {}, options);
}

template <class T>
boost::json::value payload_json(const T& payload, AnswerKeyAlias alias) {
  return with_answer_aliases(parse_written(write_record(payload)), alias);
}

// The two later languages are shown only where a text exists for them.
void drop_empty_late_languages(boost::json::value& name) {
  auto* object = name.if_object();
  if (object == nullptr) return;
  for (const char* key : {"el", "hu"}) {
    const auto* text = object->if_contains(key);
    if (text != nullptr && text->is_string() && text->get_string().empty()) object->erase(key);
  }
}

}  // namespace

std::string_view stream_event_name(const AgentStreamEvent& event) {
  return std::visit([](const auto& payload) { return std::remove_cvref_t<decltype(payload)>::kEvent; }, event);
}

boost::json::value file_check_json(const FileCheck& check, AnswerKeyAlias alias) { return payload_json(check, alias); }

boost::json::value sandbox_saved_file_json(const SandboxSavedFile& file, AnswerKeyAlias alias) {
  return payload_json(file, alias);
}

boost::json::value app_instance_json(const AppInstance& instance, AnswerKeyAlias alias) {
  boost::json::value out = payload_json(instance, alias);
  if (auto* name = out.as_object().if_contains("name")) drop_empty_late_languages(*name);
  return out;
}

boost::json::value stream_event_data_json(const AgentStreamEvent& event, AnswerKeyAlias alias) {
  return std::visit(
      [&](const auto& payload) -> boost::json::value {
        using P = std::remove_cvref_t<decltype(payload)>;
        if constexpr (std::is_same_v<P, AgentAppStatus>) {
          return app_instance_json(payload.instance, alias);
        } else if constexpr (std::is_same_v<P, AgentDone>) {
          boost::json::object out;
          out["message"] = payload.message.serialize_response(alias);
          return out;
        } else if constexpr (std::is_same_v<P, AgentToolProgress>) {
          // `data` is the tool's own JSON: its keys stay as they are.
          boost::json::value out = payload_json(payload, alias);
          out.as_object()["data"] = payload.data;
          return out;
        } else {
          return payload_json(payload, alias);
        }
      },
      event);
}

boost::json::value stream_event_json(const AgentStreamEvent& event, AnswerKeyAlias alias) {
  boost::json::object out;
  out["event"] = stream_event_name(event);
  out["data"] = stream_event_data_json(event, alias);
  return out;
}

}  // namespace rux
