#include "core/agent/tools/tool_outcome.hpp"

#include <boost/json/array.hpp>

#include "base/json_writer.hpp"

namespace rux::tools {

ToolOutcome tool_output(bool is_error, const boost::json::value& value, std::string summary) {
  ToolOutcome out;
  out.content = value.is_string() ? std::string(value.as_string()) : to_json_text(value, KeyOrder::Insertion);
  out.summary = std::move(summary);
  out.is_error = is_error;
  return out;
}

ToolOutcome tool_error_from(std::string_view code, std::string message) {
  ToolOutcome out;
  out.content = "{\"error\":{\"code\":";
  append_json_string(out.content, code);
  out.content += ",\"message\":";
  append_json_string(out.content, message);
  out.content += "}}";
  out.summary = std::move(message);
  out.is_error = true;
  return out;
}

ToolOutcome tool_error_message(std::string_view code, std::string_view message) {
  return tool_error_from(code, std::string(message));
}

ToolOutcome tool_error_text(AppError error) {
  const std::string& code = error.code;
  if (code == "not_found" || code == "forbidden" || code == "workspace_content_restricted")
    return tool_error_message("not_found", "Not found in this space");
  if (code == "file_scanning" || code == "file_quarantined" || code == "file_scan_failed")
    return tool_error_message("not_available", "The file has no version that passed the malware scan");
  return tool_error_from(error.code, std::move(error.message));
}

ToolOutcome tool_input_error(std::string_view reader_text) {
  return tool_error_from("invalid_input", "Invalid tool input: " + std::string(reader_text));
}

ToolOutcome unknown_tool(std::string_view name) {
  return tool_error_from("unknown_tool", "Unknown tool " + std::string(name));
}

boost::json::object tool_result_block(std::string_view tool_use_id, const ToolOutcome& outcome) {
  boost::json::object block;
  block["type"] = "tool_result";
  block["tool_use_id"] = tool_use_id;
  if (outcome.images.empty()) {
    block["content"] = outcome.content;
  } else {
    boost::json::array content;
    content.push_back(boost::json::object{{"type", "text"}, {"text", outcome.content}});
    for (const auto& image : outcome.images) content.push_back(image);
    block["content"] = std::move(content);
  }
  if (outcome.is_error) block["is_error"] = true;
  return block;
}

namespace detail {
std::string input_text(const boost::json::value& input) { return to_json_text(input, KeyOrder::Insertion); }
}  // namespace detail

}  // namespace rux::tools
