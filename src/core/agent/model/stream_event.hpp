// StreamEvent: one event of a streamed Messages call, read from the data of one
// server-sent event. The program only reads this format, and reads it tolerantly:
// unknown event and delta types become placeholders, unknown fields are ignored, and
// the parts the model loop interprets itself (the message of message_start, the block
// of content_block_start, the usage of message_delta, reasoning data) stay whole JSON
// values in the order the model wrote their keys.
//
// The reader is built on JsonPull rather than a JSON tree: a text delta, by far the
// most common event, is read without building any tree at all.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <boost/json/value.hpp>

namespace rux {

struct TextDelta {
  std::string text;
};
struct ThinkingDelta {
  std::string thinking;
};
struct SignatureDelta {
  std::string signature;
};
struct InputJsonDelta {
  std::string partial_json;
};
struct CompactionDelta {
  std::optional<std::string> content;
};
struct ReasoningData {
  boost::json::value data;
};
struct OtherDelta {};

using Delta =
    std::variant<TextDelta, ThinkingDelta, SignatureDelta, InputJsonDelta, CompactionDelta, ReasoningData, OtherDelta>;

struct MessageDeltaBody {
  std::optional<std::string> stop_reason;
};

struct ApiErrorBody {
  std::string type;     // empty when absent
  std::string message;  // empty when absent
};

struct MessageStart {
  boost::json::value message;
};
struct ContentBlockStart {
  std::uint64_t index = 0;
  boost::json::value content_block;
};
struct ContentBlockDelta {
  std::uint64_t index = 0;
  Delta delta;
};
struct ContentBlockStop {
  std::uint64_t index = 0;
};
struct MessageDelta {
  MessageDeltaBody delta;
  std::optional<boost::json::value> usage;  // none when absent or null
};
struct MessageStop {};
struct Ping {};
struct ErrorEvent {
  ApiErrorBody error;
};
struct UnknownEvent {};

using StreamEvent = std::variant<MessageStart, ContentBlockStart, ContentBlockDelta, ContentBlockStop, MessageDelta,
                                 MessageStop, Ping, ErrorEvent, UnknownEvent>;

// Reads one event from the data text of a server-sent event; only white space may
// follow the object. The error is the reader's description of the fault.
[[nodiscard]] std::expected<StreamEvent, std::string> parse_stream_event(std::string_view data);

}  // namespace rux
