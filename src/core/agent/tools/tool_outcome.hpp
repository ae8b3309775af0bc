// ToolOutcome: how every agent tool answers one call of the model, and the one shape a
// failed call takes. The model reads `content` (and any further `images` blocks); the
// people in the conversation see `summary`, `files` and `view` beside the call; the run's
// stream carries `invalidates` so that clients reload what the call changed.
//
// A failure is an ordinary answer, never an AppError: its content is the compact error
// document {"error":{"code":…,"message":…}} and its summary is the bare message, so the
// model learns a stable code and people read the sentence. The model may then try again.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "base/app_error.hpp"
#include "base/record_codec.hpp"
#include "core/domain/conversations/run_events.hpp"
#include "records/chat_message.hpp"

namespace rux::tools {

struct ToolOutcome {
  std::string content;  // what the model reads
  std::string summary;  // one line for people; for a failure the error's message
  std::vector<FileRef> files;  // the space files the call read, wrote or found
  std::vector<InvalidatedResource> invalidates;
  std::vector<boost::json::value> images;  // further content blocks, after the text
  std::optional<ToolView> view;
  bool is_error = false;
};

// A result from a JSON value: a string is the content as it stands, any other value its
// compact JSON text with keys as inserted (callers build objects in byte order of keys).
[[nodiscard]] ToolOutcome tool_output(bool is_error, const boost::json::value& value, std::string summary);

// An error outcome: content {"error":{"code":<code>,"message":<message>}}, summary the
// message.
[[nodiscard]] ToolOutcome tool_error_message(std::string_view code, std::string_view message);
[[nodiscard]] ToolOutcome tool_error_from(std::string_view code, std::string message);

// A domain error met by a tool. Lack of access is never told apart from absence.
[[nodiscard]] ToolOutcome tool_error_text(AppError error);

// An input that did not read: `invalid_input` "Invalid tool input: <reader's text>".
[[nodiscard]] ToolOutcome tool_input_error(std::string_view reader_text);

// A name that no runner of this turn takes.
[[nodiscard]] ToolOutcome unknown_tool(std::string_view name);

// The `tool_result` block the model receives for `outcome`: content as a string without
// images, else an array led by the text block; `is_error` only on a failure.
[[nodiscard]] boost::json::object tool_result_block(std::string_view tool_use_id, const ToolOutcome& outcome);

// Reads a tool's input into its record (fields by name, or by position from an array;
// unknown keys refused), or answers the failure through tool_input_error.
template <class T>
[[nodiscard]] std::expected<T, ToolOutcome> read_tool_input(const boost::json::value& input);

namespace detail {
[[nodiscard]] std::string input_text(const boost::json::value& input);
}

template <class T>
std::expected<T, ToolOutcome> read_tool_input(const boost::json::value& input) {
  RecordResult<T> read = read_request_body<T>(detail::input_text(input));
  if (!read) return std::unexpected(tool_input_error(read.error().message));
  return std::move(*read);
}

}  // namespace rux::tools
