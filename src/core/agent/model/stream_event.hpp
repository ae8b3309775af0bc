// The events of a streamed Messages call as the model client hands them out: each
// event as the stream records read it (records/model_stream.hpp), and for a
// content_block_delta its delta read too, so that a delta that does not fit its type
// (a thinking delta without its text, say) makes the whole event unreadable, as any
// other fault of an event does, and the model loop never reads a delta twice.
//
// The reading is tolerant where the format asks for it: unknown event and delta types
// are placeholders, unknown keys are ignored, and the parts the model loop interprets
// itself (the message, the content block, the usage, reasoning data) stay JSON text in
// the order the model wrote it.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "records/model_stream.hpp"

namespace rux {

struct TextDelta {
  static constexpr std::string_view kTag = "text_delta";
  std::string text;
  friend bool operator==(const TextDelta&, const TextDelta&) = default;
};
constexpr auto describe(codec::Tag<TextDelta>) { return codec::record("Delta::TextDelta", codec::field("text", &TextDelta::text)); }

struct ThinkingDelta {
  static constexpr std::string_view kTag = "thinking_delta";
  std::string thinking;
  friend bool operator==(const ThinkingDelta&, const ThinkingDelta&) = default;
};
constexpr auto describe(codec::Tag<ThinkingDelta>) {
  return codec::record("Delta::ThinkingDelta", codec::field("thinking", &ThinkingDelta::thinking));
}

struct SignatureDelta {
  static constexpr std::string_view kTag = "signature_delta";
  std::string signature;
  friend bool operator==(const SignatureDelta&, const SignatureDelta&) = default;
};
constexpr auto describe(codec::Tag<SignatureDelta>) {
  return codec::record("Delta::SignatureDelta", codec::field("signature", &SignatureDelta::signature));
}

struct InputJsonDelta {
  static constexpr std::string_view kTag = "input_json_delta";
  std::string partial_json;
  friend bool operator==(const InputJsonDelta&, const InputJsonDelta&) = default;
};
constexpr auto describe(codec::Tag<InputJsonDelta>) {
  return codec::record("Delta::InputJsonDelta", codec::field("partial_json", &InputJsonDelta::partial_json));
}

struct CompactionDelta {
  static constexpr std::string_view kTag = "compaction_delta";
  std::optional<std::string> content;  // absent or null: none
  friend bool operator==(const CompactionDelta&, const CompactionDelta&) = default;
};
constexpr auto describe(codec::Tag<CompactionDelta>) {
  return codec::record("Delta::CompactionDelta", codec::field("content", &CompactionDelta::content).defaulted());
}

// Another provider's reasoning, carried as it was written.
struct ReasoningData {
  static constexpr std::string_view kTag = "reasoning_data";
  RawJson data;
  friend bool operator==(const ReasoningData&, const ReasoningData&) = default;
};
constexpr auto describe(codec::Tag<ReasoningData>) {
  return codec::record("Delta::ReasoningData", codec::field("data", &ReasoningData::data));
}

// Any other delta type, kept by its tag.
struct OtherDelta {
  static constexpr std::string_view kTag = "";
  static constexpr bool kFallback = true;
  std::string tag;
  friend bool operator==(const OtherDelta&, const OtherDelta&) = default;
};

using Delta =
    std::variant<TextDelta, ThinkingDelta, SignatureDelta, InputJsonDelta, CompactionDelta, ReasoningData, OtherDelta>;

namespace codec {
template <>
struct Codec<Delta> {
  static bool read(Reader& r, Delta& out);
  static void write(std::string& out, const Delta& v);
  static void write_sorted(std::string& out, const Delta& v);
};
}  // namespace codec

[[nodiscard]] RecordResult<Delta> read_delta(std::string_view json);

struct ModelEvent {
  StreamEvent event;
  std::optional<Delta> delta;  // a content_block_delta's delta, read
  friend bool operator==(const ModelEvent&, const ModelEvent&) = default;
};

// One event from the data text of a server-sent event; only white space may follow the
// object. The error is the reader's description of the fault.
[[nodiscard]] std::expected<ModelEvent, std::string> parse_model_event(std::string_view data);

}  // namespace rux
