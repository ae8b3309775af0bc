#include "core/agent/model/stream_event.hpp"

#include <array>
#include <cstring>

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
  std::uint32_t at = 0;  // where the value starts (event data is far below 4 GiB)
  std::uint8_t seen = 0;
  std::int8_t text = -1;  // its decoded string in Fields::texts, when kept
};

// Text fields are decoded while scanning, so their strings are read once. The cache is
// handed out (moved) by the one read of each field.
struct Fields {
  std::array<Slot, kFieldCount> slots{};
  // Few fields of one object are texts the variant reads; more are read again later.
  mutable std::array<std::string, 2> texts;
  std::uint8_t text_count = 0;
  // The `type` text, when it was a string of at most 32 bytes (no known type is longer).
  char type[32];
  std::uint8_t type_size = 0;
  bool type_read = false;
  [[nodiscard]] bool has(Field f) const { return slots[f].seen != 0; }
};

bool is_text_field(Field f) {
  return f == kText || f == kThinking || f == kSignature || f == kPartialJson || f == kContent || f == kStopReason ||
         f == kMessage;
}

Field field_of(std::string_view key) {
  // By length first: most keys are told apart without comparing a byte.
  switch (key.size()) {
    case 4:
      if (key == "type") return kType;
      if (key == "text") return kText;
      if (key == "data") return kData;
      return kFieldCount;
    case 5:
      if (key == "index") return kIndex;
      if (key == "delta") return kDelta;
      if (key == "usage") return kUsage;
      if (key == "error") return kError;
      return kFieldCount;
    case 7:
      if (key == "message") return kMessage;
      if (key == "content") return kContent;
      return kFieldCount;
    case 8: return key == "thinking" ? kThinking : kFieldCount;
    case 9: return key == "signature" ? kSignature : kFieldCount;
    case 11: return key == "stop_reason" ? kStopReason : kFieldCount;
    case 12: return key == "partial_json" ? kPartialJson : kFieldCount;
    case 13: return key == "content_block" ? kContentBlock : kFieldCount;
    default: return kFieldCount;
  }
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
bool scan_object(JsonPull& p, Fields& out, std::string_view expected, Fields* delta = nullptr,
                 bool* delta_scanned = nullptr) {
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
      if (s.seen == 0) s.at = static_cast<std::uint32_t>(p.index());
      if (s.seen < 2) ++s.seen;
      if (s.seen == 1 && p.peek() == '"' && (f == kType || is_text_field(f))) {
        p.eat_char();
        std::string_view text;
        if (!p.parse_str(text)) return false;
        if (f == kType) {
          out.type_read = true;
          if (text.size() <= sizeof out.type) {
            std::memcpy(out.type, text.data(), text.size());
            out.type_size = static_cast<std::uint8_t>(text.size());
          }
          continue;
        }
        if (out.text_count < out.texts.size()) {
          out.texts[out.text_count].assign(text);
          s.text = static_cast<std::int8_t>(out.text_count++);
        }
        continue;
      }
      // The delta object is read here, once, rather than checked now and read again.
      if (f == kDelta && delta != nullptr && s.seen == 1 && p.peek() == '{') {
        if (!scan_object(p, *delta, "internally tagged enum Delta")) return false;
        *delta_scanned = true;
        continue;
      }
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
  if (const int kept = fields.slots[f].text; kept >= 0) {
    out = std::move(fields.texts[static_cast<std::size_t>(kept)]);
    return true;
  }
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

// The `type` text, as a view valid until the next string read.
bool type_view(JsonPull& p, const Fields& fields, std::string_view& out) {
  if (!fields.has(kType)) return p.fail_shape(missing(kType));
  if (!check_once(p, fields, {kType})) return false;
  if (fields.type_read) {
    out = std::string_view(fields.type, fields.type_size);
    return true;
  }
  p.set_index(fields.slots[kType].at);
  const int c = p.parse_whitespace();
  if (c != '"') return fail_type(p, c, "a string");
  p.eat_char();
  return p.parse_str(out);
}

bool read_delta(JsonPull& p, std::size_t at, const Fields* scanned, Delta& out) {
  std::optional<Fields> own;
  if (scanned == nullptr) {
    p.set_index(at);
    if (!scan_object(p, own.emplace(), "internally tagged enum Delta")) return false;
    scanned = &*own;
  }
  const Fields& f = *scanned;
  std::string_view type_text;
  if (!type_view(p, f, type_text)) return false;
  // Copied: the view may point into the reader's scratch, which the next read reuses.
  char type_copy[32];
  const std::size_t type_size = type_text.size() <= sizeof type_copy ? type_text.size() : 0;
  std::memcpy(type_copy, type_text.data(), type_size);
  const std::string_view type(type_copy, type_size);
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
  Fields delta;
  bool delta_scanned = false;
  if (!scan_object(p, f, "internally tagged enum StreamEvent", &delta, &delta_scanned)) return false;
  const std::size_t end = p.index();
  std::string_view type_text;
  if (!type_view(p, f, type_text)) return false;
  char type_copy[32];
  const std::size_t type_size = type_text.size() <= sizeof type_copy ? type_text.size() : 0;
  std::memcpy(type_copy, type_text.data(), type_size);  // the view dies with the next string read
  const std::string_view type_kept(type_copy, type_size);
  if (type_kept == "content_block_delta") {
    ContentBlockDelta e;
    if (!check_once(p, f, {kIndex, kDelta}) || !required_index(p, f, e.index)) return false;
    if (!f.has(kDelta)) return p.fail_shape(missing(kDelta));
    if (!read_delta(p, f.slots[kDelta].at, delta_scanned ? &delta : nullptr, e.delta)) return false;
    out = std::move(e);
  } else if (type_kept == "message_start") {
    MessageStart e;
    if (!check_once(p, f, {kMessage}) || !required_value(p, f, kMessage, e.message)) return false;
    out = std::move(e);
  } else if (type_kept == "content_block_start") {
    ContentBlockStart e;
    if (!check_once(p, f, {kIndex, kContentBlock}) || !required_index(p, f, e.index) ||
        !required_value(p, f, kContentBlock, e.content_block)) {
      return false;
    }
    out = std::move(e);
  } else if (type_kept == "content_block_stop") {
    ContentBlockStop e;
    if (!check_once(p, f, {kIndex}) || !required_index(p, f, e.index)) return false;
    out = e;
  } else if (type_kept == "message_delta") {
    MessageDelta e;
    if (!check_once(p, f, {kDelta, kUsage})) return false;
    if (!f.has(kDelta)) return p.fail_shape(missing(kDelta));
    Fields body;
    if (delta_scanned) {
      body = delta;
    } else {
      p.set_index(f.slots[kDelta].at);
      if (!scan_object(p, body, "struct MessageDeltaBody")) return false;
    }
    if (!check_once(p, body, {kStopReason}) ||
        !optional_text(p, body, kStopReason, e.delta.stop_reason)) {
      return false;
    }
    if (f.has(kUsage)) {
      boost::json::value usage;
      if (!required_value(p, f, kUsage, usage)) return false;
      if (!usage.is_null()) e.usage = std::move(usage);
    }
    out = std::move(e);
  } else if (type_kept == "message_stop") {
    out = MessageStop{};
  } else if (type_kept == "ping") {
    out = Ping{};
  } else if (type_kept == "error") {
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

// Most of a streamed answer is text deltas, written by the provider in one form:
// {"type":"content_block_delta","index":N,"delta":{"type":"text_delta","text":"..."}}.
// That exact form is read directly; anything else (other key orders, spaces, more keys,
// a fault) goes to the general reader, which gives the same event or the failure.
std::optional<StreamEvent> read_common_text_delta(std::string_view data) {
  constexpr std::string_view kHead = R"({"type":"content_block_delta","index":)";
  constexpr std::string_view kMiddle = R"(,"delta":{"type":"text_delta","text":")";
  if (!data.starts_with(kHead)) return std::nullopt;
  std::size_t i = kHead.size();
  const std::size_t digits_start = i;
  std::uint64_t index = 0;
  while (i < data.size() && data[i] >= '0' && data[i] <= '9' && i - digits_start < 18) {
    index = index * 10 + static_cast<std::uint64_t>(data[i] - '0');
    ++i;
  }
  const std::size_t digits = i - digits_start;
  if (digits == 0 || (digits > 1 && data[digits_start] == '0')) return std::nullopt;
  if (data.substr(i, kMiddle.size()) != kMiddle) return std::nullopt;
  JsonPull p(data);
  p.set_index(i + kMiddle.size());
  std::string_view text;
  if (!p.parse_str(text)) return std::nullopt;
  if (data.substr(p.index(), 2) != "}}") return std::nullopt;
  p.set_index(p.index() + 2);
  if (!p.end()) return std::nullopt;
  return StreamEvent(ContentBlockDelta{index, TextDelta{std::string(text)}});
}

}  // namespace

std::expected<StreamEvent, std::string> parse_stream_event(std::string_view data) {
  if (auto common = read_common_text_delta(data)) return std::move(*common);
  JsonPull p(data);
  StreamEvent event;
  if (!read_event(p, event) || !p.end()) return std::unexpected(p.error().message);
  return event;
}

}  // namespace rux
