// The events of the model's answer stream: the data of each server-sent event is one
// JSON object whose `type` names the event, with the event's own keys beside it. The
// nested message, content block, delta and usage values stay as their JSON text for the
// model client to read with its own records.
//
// Tags are matched case-sensitively; a tag that names none of the eight events reads as
// `stream::Unknown` rather than failing, so a stream that gains new event kinds still
// reads. Unknown keys are ignored, also inside the two bodies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// RawJson lives with the codec's implementation.
#include "base/record_codec_impl.hpp"

namespace rux {

// The model API's error: its kind ("overloaded_error", ...) and text, each empty when
// absent.
struct ApiErrorBody {
  std::string type;
  std::string message;
  friend bool operator==(const ApiErrorBody&, const ApiErrorBody&) = default;
};
constexpr auto describe(codec::Tag<ApiErrorBody>) {
  return codec::record("ApiErrorBody", codec::field("type", &ApiErrorBody::type).defaulted(),
                       codec::field("message", &ApiErrorBody::message).defaulted());
}

struct MessageDeltaBody {
  std::optional<std::string> stop_reason;  // as the model API names it
  friend bool operator==(const MessageDeltaBody&, const MessageDeltaBody&) = default;
};
constexpr auto describe(codec::Tag<MessageDeltaBody>) {
  return codec::record("MessageDeltaBody", codec::field("stop_reason", &MessageDeltaBody::stop_reason).defaulted());
}

namespace stream {

struct MessageStart {
  static constexpr std::string_view kTag = "message_start";
  RawJson message;
  friend bool operator==(const MessageStart&, const MessageStart&) = default;
};
constexpr auto describe(codec::Tag<MessageStart>) {
  return codec::record("StreamEvent::MessageStart", codec::field("message", &MessageStart::message));
}

struct ContentBlockStart {
  static constexpr std::string_view kTag = "content_block_start";
  std::uint64_t index = 0;
  RawJson content_block;
  friend bool operator==(const ContentBlockStart&, const ContentBlockStart&) = default;
};
constexpr auto describe(codec::Tag<ContentBlockStart>) {
  return codec::record("StreamEvent::ContentBlockStart", codec::field("index", &ContentBlockStart::index),
                       codec::field("content_block", &ContentBlockStart::content_block));
}

struct ContentBlockDelta {
  static constexpr std::string_view kTag = "content_block_delta";
  std::uint64_t index = 0;
  RawJson delta;
  friend bool operator==(const ContentBlockDelta&, const ContentBlockDelta&) = default;
};
constexpr auto describe(codec::Tag<ContentBlockDelta>) {
  return codec::record("StreamEvent::ContentBlockDelta", codec::field("index", &ContentBlockDelta::index),
                       codec::field("delta", &ContentBlockDelta::delta));
}

struct ContentBlockStop {
  static constexpr std::string_view kTag = "content_block_stop";
  std::uint64_t index = 0;
  friend bool operator==(const ContentBlockStop&, const ContentBlockStop&) = default;
};
constexpr auto describe(codec::Tag<ContentBlockStop>) {
  return codec::record("StreamEvent::ContentBlockStop", codec::field("index", &ContentBlockStop::index));
}

struct MessageDelta {
  static constexpr std::string_view kTag = "message_delta";
  MessageDeltaBody delta;
  std::optional<RawJson> usage;  // absent or null: none
  friend bool operator==(const MessageDelta&, const MessageDelta&) = default;
};
constexpr auto describe(codec::Tag<MessageDelta>) {
  return codec::record("StreamEvent::MessageDelta", codec::field("delta", &MessageDelta::delta),
                       codec::field("usage", &MessageDelta::usage).defaulted().omit_if_none());
}

struct MessageStop {
  static constexpr std::string_view kTag = "message_stop";
  static constexpr bool kFieldless = true;
  friend bool operator==(const MessageStop&, const MessageStop&) = default;
};

struct Ping {
  static constexpr std::string_view kTag = "ping";
  static constexpr bool kFieldless = true;
  friend bool operator==(const Ping&, const Ping&) = default;
};

struct Error {
  static constexpr std::string_view kTag = "error";
  ApiErrorBody error;
  friend bool operator==(const Error&, const Error&) = default;
};
constexpr auto describe(codec::Tag<Error>) { return codec::record("StreamEvent::Error", codec::field("error", &Error::error)); }

// Any other tag, kept as it was written.
struct Unknown {
  static constexpr std::string_view kTag = "";
  static constexpr bool kFallback = true;
  std::string tag;
  friend bool operator==(const Unknown&, const Unknown&) = default;
};

}  // namespace stream

using StreamEvent = std::variant<stream::MessageStart, stream::ContentBlockStart, stream::ContentBlockDelta,
                                 stream::ContentBlockStop, stream::MessageDelta, stream::MessageStop, stream::Ping,
                                 stream::Error, stream::Unknown>;

namespace codec {
template <>
struct Codec<StreamEvent> {
  static bool read(Reader& r, StreamEvent& out);
  // The tag first; written by test servers that stand in for the model API.
  static void write(std::string& out, const StreamEvent& v);
  static void write_sorted(std::string& out, const StreamEvent& v);
};
}  // namespace codec

// One event from the data text of one server-sent event.
[[nodiscard]] RecordResult<StreamEvent> read_stream_event(std::string_view data);
[[nodiscard]] std::string write_stream_event(const StreamEvent& event);

}  // namespace rux
