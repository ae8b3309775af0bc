#include "core/agent/model/stream_event.hpp"

#include <array>

#include "base/json_pull.hpp"
#include "base/record_codec_impl.hpp"

namespace rux {
namespace {

// The fields any object of the format names. One reading of an object records where
// each named field's value lies; the variant, once its type is known, reads the ones it
// needs. A field that appears twice is refused only when the variant reads it.
enum Field : std::uint8_t {
  kType,
  kIndex,
  kDelta,
  kMessage,
  kContentBlock,
  kUsage,
  kError,
  kText,
  kThinking,
  kSignature,
  kPartialJson,
  kContent,
  kData,
  kStopReason,
  kFieldCount
};
constexpr std::array<std::string_view, kFieldCount> kFieldNames = {
    "type",      "index",     "delta",        "message", "content_block", "usage",       "error",
    "text",      "thinking",  "signature",    "partial_json", "content", "data",        "stop_reason"};

struct Slot {
  std::size_t at = 0;  // where the value starts
  std::uint8_t seen = 0;
};

struct Fields {
  std::array<Slot, kFieldCount> slots{};
  [[nodiscard]] bool has(Field f) const { return slots[f].seen != 0; }
};

Field field_of(std::string_view key) {
  for (std::size_t i = 0; i < kFieldCount; ++i) {
    if (kFieldNames[i] == key) return static_cast<Field>(i);
  }
  return kFieldCount;
}

// "invalid type: <what is here>, expected <what>", also for arrays and objects, which
// the reader's own form does not name.
bool fail_type(JsonPull& p, int c, std::string_view expected) {
  if (c == '{') return p.fail_shape("invalid type: map, expected " + std::string(expected));
  if (c == '[') return p.fail_shape("invalid type: sequence, expected " + std::string(expected));
  if (c == JsonPull::kEnd) return p.fail_peek(JsonCode::EofWhileParsingValue);
  return p.fail_invalid_type(expected);
}

// Reads one object at the reader's place, recording the named fields' places and
// skipping every value (checked as JSON on the way).
bool scan_object(JsonPull& p, Fields& out, std::string_view expected) {
  const int c = p.parse_whitespace();
  if (c != '{') return fail_type(p, c, expected);
  if (!p.enter()) return false;
  p.eat_char();
  bool first = true;
  bool more = false;
  std::string_view key;
  for (;;) {
    if (!p.next_key(first, more, key)) return false;
    if (!more) break;
    const Field f = field_of(key);
    if (!p.object_colon()) return false;
    p.parse_whitespace();
    if (f != kFieldCount) {
      Slot& s = out.slots[f];
      if (s.seen == 0) s.at = p.index();
      if (s.seen < 2) ++s.seen;
    }
    if (!p.check_value()) return false;
  }
  p.leave();
  return p.end_map();
}

std::string missing(Field f) { return "missing field `" + std::string(kFieldNames[f]) + "`"; }

// Every field the variant reads must appear at most once.
bool check_once(JsonPull& p, const Fields& fields, std::initializer_list<Field> read) {
  for (const Field f : read) {
    if (fields.slots[f].seen > 1) return p.fail_shape("duplicate field `" + std::string(kFieldNames[f]) + "`");
  }
  return true;
}

bool read_text_at(JsonPull& p, const Fields& fields, Field f, std::string& out) {
  p.set_index(fields.slots[f].at);
  const int c = p.parse_whitespace();
  if (c != '"') return fail_type(p, c, "a string");
  p.eat_char();
  std::string_view text;
  if (!p.parse_str(text)) return false;
  out.assign(text);
  return true;
}

bool required_text(JsonPull& p, const Fields& fields, Field f, std::string& out) {
  if (!fields.has(f)) return p.fail_shape(missing(f));
  return read_text_at(p, fields, f, out);
}

// Absent and null both mean none.
bool optional_text(JsonPull& p, const Fields& fields, Field f, std::optional<std::string>& out) {
  if (!fields.has(f)) return true;
  p.set_index(fields.slots[f].at);
  if (p.parse_whitespace() == 'n') {
    p.eat_char();
    return p.parse_ident("ull");
  }
  return read_text_at(p, fields, f, out.emplace());
}

bool required_value(JsonPull& p, const Fields& fields, Field f, boost::json::value& out) {
  if (!fields.has(f)) return p.fail_shape(missing(f));
  p.set_index(fields.slots[f].at);
  p.disable_depth_limit();  // already checked by the scan, within the limit
  return codec::read_json_value(p, out);
}

bool required_index(JsonPull& p, const Fields& fields, std::uint64_t& out) {
  if (!fields.has(kIndex)) return p.fail_shape(missing(kIndex));
  p.set_index(fields.slots[kIndex].at);
  const int c = p.parse_whitespace();
  JsonNumber n;
  if (c == '-') {
    p.eat_char();
    if (!p.parse_number(false, n)) return false;
  } else if (c >= '0' && c <= '9') {
    if (!p.parse_number(true, n)) return false;
  } else {
    return fail_type(p, c, "u64");
  }
  if (n.kind != JsonNumber::Kind::Unsigned) {
    return p.fail_shape("invalid value: " + json_number_unexpected(n) + ", expected u64");
  }
  out = n.u;
  return true;
}

bool read_delta(JsonPull& p, std::size_t at, Delta& out) {
  p.set_index(at);
  Fields f;
  if (!scan_object(p, f, "internally tagged enum Delta")) return false;
  std::string type;
  if (!required_text(p, f, kType, type) || !check_once(p, f, {kType})) return false;
  if (type == "text_delta") {
    TextDelta d;
    if (!check_once(p, f, {kText}) || !required_text(p, f, kText, d.text)) return false;
    out = std::move(d);
  } else if (type == "thinking_delta") {
    ThinkingDelta d;
    if (!check_once(p, f, {kThinking}) || !required_text(p, f, kThinking, d.thinking)) return false;
    out = std::move(d);
  } else if (type == "signature_delta") {
    SignatureDelta d;
    if (!check_once(p, f, {kSignature}) || !required_text(p, f, kSignature, d.signature)) return false;
    out = std::move(d);
  } else if (type == "input_json_delta") {
    InputJsonDelta d;
    if (!check_once(p, f, {kPartialJson}) || !required_text(p, f, kPartialJson, d.partial_json)) return false;
    out = std::move(d);
  } else if (type == "compaction_delta") {
    CompactionDelta d;
    if (!check_once(p, f, {kContent}) || !optional_text(p, f, kContent, d.content)) return false;
    out = std::move(d);
  } else if (type == "reasoning_data") {
    ReasoningData d;
    if (!check_once(p, f, {kData}) || !required_value(p, f, kData, d.data)) return false;
    out = std::move(d);
  } else {
    out = OtherDelta{};
  }
  return true;
}

bool read_event(JsonPull& p, StreamEvent& out) {
  Fields f;
  if (!scan_object(p, f, "internally tagged enum StreamEvent")) return false;
  const std::size_t end = p.index();
  std::string type;
  if (!required_text(p, f, kType, type) || !check_once(p, f, {kType})) return false;
  if (type == "content_block_delta") {
    ContentBlockDelta e;
    if (!check_once(p, f, {kIndex, kDelta}) || !required_index(p, f, e.index)) return false;
    if (!f.has(kDelta)) return p.fail_shape(missing(kDelta));
    if (!read_delta(p, f.slots[kDelta].at, e.delta)) return false;
    out = std::move(e);
  } else if (type == "message_start") {
    MessageStart e;
    if (!check_once(p, f, {kMessage}) || !required_value(p, f, kMessage, e.message)) return false;
    out = std::move(e);
  } else if (type == "content_block_start") {
    ContentBlockStart e;
    if (!check_once(p, f, {kIndex, kContentBlock}) || !required_index(p, f, e.index) ||
        !required_value(p, f, kContentBlock, e.content_block)) {
      return false;
    }
    out = std::move(e);
  } else if (type == "content_block_stop") {
    ContentBlockStop e;
    if (!check_once(p, f, {kIndex}) || !required_index(p, f, e.index)) return false;
    out = e;
  } else if (type == "message_delta") {
    MessageDelta e;
    if (!check_once(p, f, {kDelta, kUsage})) return false;
    if (!f.has(kDelta)) return p.fail_shape(missing(kDelta));
    p.set_index(f.slots[kDelta].at);
    Fields body;
    if (!scan_object(p, body, "struct MessageDeltaBody") || !check_once(p, body, {kStopReason}) ||
        !optional_text(p, body, kStopReason, e.delta.stop_reason)) {
      return false;
    }
    if (f.has(kUsage)) {
      boost::json::value usage;
      if (!required_value(p, f, kUsage, usage)) return false;
      if (!usage.is_null()) e.usage = std::move(usage);
    }
    out = std::move(e);
  } else if (type == "message_stop") {
    out = MessageStop{};
  } else if (type == "ping") {
    out = Ping{};
  } else if (type == "error") {
    ErrorEvent e;
    if (!check_once(p, f, {kError})) return false;
    if (!f.has(kError)) return p.fail_shape(missing(kError));
    p.set_index(f.slots[kError].at);
    Fields body;
    if (!scan_object(p, body, "struct ApiErrorBody") || !check_once(p, body, {kType, kMessage})) return false;
    if (body.has(kType) && !read_text_at(p, body, kType, e.error.type)) return false;
    if (body.has(kMessage) && !read_text_at(p, body, kMessage, e.error.message)) return false;
    out = std::move(e);
  } else {
    out = UnknownEvent{};
  }
  p.set_index(end);
  return true;
}

}  // namespace

std::expected<StreamEvent, std::string> parse_stream_event(std::string_view data) {
  JsonPull p(data);
  StreamEvent event;
  if (!read_event(p, event) || !p.end()) return std::unexpected(p.error().message);
  return event;
}

}  // namespace rux
