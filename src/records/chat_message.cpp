#include "records/chat_message.hpp"

#include <array>

#include <boost/json/parse.hpp>

#include "base/record_codec_impl.hpp"

namespace rux {

namespace codec {
namespace {

// A tagged union: the object holds its variant's fields and the tag key, anywhere among
// them. The object is scanned once for the tag (the other values skipped, uncounted
// against the nesting limit), then read again from its start as the variant's record,
// which skips the tag as a key it does not know.
template <class Variant>
struct Tagged;

template <class... V>
struct Tagged<std::variant<V...>> {
  using Variant = std::variant<V...>;
  static constexpr std::array<std::string_view, sizeof...(V)> kTags = {V::kTag...};

  template <std::size_t I>
  static bool read_as(Reader& r, Variant& out) {
    return Codec<std::variant_alternative_t<I, Variant>>::read(r, out.template emplace<I>());
  }

  static bool read(Reader& r, Variant& out, std::string_view tag_key, std::string_view name) {
    JsonPull& p = r.pull;
    const int c = p.parse_whitespace();
    if (c == JsonPull::kEnd) return p.fail_peek(JsonCode::EofWhileParsingValue);
    if (c != '{') return p.fail_invalid_type(name);
    const std::size_t start = p.index();
    p.eat_char();
    bool first = true;
    bool more;
    std::string_view key;
    std::size_t tag = kTags.size();
    for (;;) {
      if (!p.next_key(first, more, key)) return false;
      if (!more) break;
      if (key == tag_key) {
        if (tag != kTags.size()) {
          p.settle('}');
          return p.fail_shape(duplicate_field_text(tag_key));
        }
        if (!p.object_colon() || !read_enum(r, kTags.data(), kTags.size(), tag)) return false;
        continue;
      }
      if (!p.object_colon() || !p.ignore_value()) return false;
    }
    if (tag == kTags.size()) {
      p.settle('}');
      return p.fail_shape(missing_field_text(tag_key));
    }
    p.set_index(start);
    bool ok = false;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (void)((tag == I ? (ok = read_as<I>(r, out), true) : false) || ...);
    }(std::index_sequence_for<V...>{});
    return ok;
  }

  // The answer form: the tag among the variant's keys in ascending byte order.
  static void write_sorted(std::string& out, const Variant& v, std::string_view tag_key) {
    std::visit(
        [&](const auto& alt) {
          using A = std::decay_t<decltype(alt)>;
          std::string fields;
          write_sorted_value(fields, alt);  // "{...}", keys ascending
          // Insert the tag before the first key that sorts after it.
          JsonPull p(fields);
          p.eat_char();
          bool first = true;
          bool more;
          std::string_view key;
          std::size_t at = fields.size() - 1;
          for (;;) {
            const std::size_t before = p.index();
            if (!p.next_key(first, more, key) || !more) break;
            if (key > tag_key) {
              at = before;
              break;
            }
            if (!p.object_colon() || !p.ignore_value()) break;
          }
          std::string tag = "\"" + std::string(tag_key) + "\":\"" + std::string(A::kTag) + "\"";
          if (at == fields.size() - 1) {
            if (fields.size() > 2) tag.insert(tag.begin(), ',');
          } else {
            if (fields[at] == ',') ++at;  // after the comma of the previous member
            tag += ',';
          }
          fields.insert(at, tag);
          out += fields;
        },
        v);
  }

  // The tag first, then the variant's own fields.
  static void write(std::string& out, const Variant& v, std::string_view tag_key) {
    std::visit(
        [&](const auto& alt) {
          using A = std::decay_t<decltype(alt)>;
          out += "{\"";
          out += tag_key;
          out += "\":\"";
          out += A::kTag;
          out += '"';
          const std::size_t at = out.size();
          Codec<A>::write(out, alt);  // "{...}": drop its opening brace, join with a comma
          if (out.size() - at == 2) {
            out.erase(at);
            out += '}';
          } else {
            out[at] = ',';
          }
        },
        v);
  }
};

}  // namespace

bool Codec<ToolView>::read(Reader& r, ToolView& out) {
  return Tagged<ToolView>::read(r, out, "kind", "internally tagged enum ToolView");
}
void Codec<ToolView>::write(std::string& out, const ToolView& v) { Tagged<ToolView>::write(out, v, "kind"); }
void Codec<ToolView>::write_sorted(std::string& out, const ToolView& v) {
  Tagged<ToolView>::write_sorted(out, v, "kind");
}

bool Codec<ChatPart>::read(Reader& r, ChatPart& out) {
  return Tagged<ChatPart>::read(r, out, "type", "internally tagged enum ChatPart");
}
void Codec<ChatPart>::write(std::string& out, const ChatPart& v) { Tagged<ChatPart>::write(out, v, "type"); }
void Codec<ChatPart>::write_sorted(std::string& out, const ChatPart& v) {
  Tagged<ChatPart>::write_sorted(out, v, "type");
}

}  // namespace codec

}  // namespace rux

RUX_RECORD_CODEC(rux::ActorRef)
RUX_RECORD_CODEC(rux::WebSource)
RUX_RECORD_CODEC(rux::DiffLine)
RUX_RECORD_CODEC(rux::DiffHunk)
RUX_RECORD_CODEC(rux::PageView)
RUX_RECORD_CODEC(rux::IgnoredView)
RUX_RECORD_CODEC(rux::DiffView)
RUX_RECORD_CODEC(rux::TextPart)
RUX_RECORD_CODEC(rux::ToolCallPart)
RUX_RECORD_CODEC(rux::MessageBranch)
RUX_RECORD_CODEC(rux::MessageOrigin)
RUX_RECORD_CODEC(rux::SystemNotice)
RUX_RECORD_CODEC(rux::ReactionSummary)
RUX_RECORD_CODEC(rux::ChatAttachment)
RUX_RECORD_CODEC(rux::FileRef)
RUX_RECORD_CODEC(rux::MessageQuote)
RUX_RECORD_CODEC(rux::ChatThinking)
RUX_RECORD_CODEC(rux::ChatMessage)

namespace rux {

std::optional<std::string> ActorRef::participant_key() const {
  switch (type) {
    case ActorKind::User: return "user:" + id;
    case ActorKind::Agent: return "agent:" + id;
    default: return std::nullopt;
  }
}

RecordResult<ChatMessage> ChatMessage::deserialize(std::string_view text) { return read_record<ChatMessage>(text); }

std::string ChatMessage::serialize() const { return write_record(*this); }

namespace {

// Rebuilds each object with the alias of a key just before the key. The values of
// `input` and `result` are the tool's own JSON and are copied untouched.
boost::json::value with_aliases(const boost::json::value& v, AnswerKeyAlias alias) {
  if (const auto* arr = v.if_array()) {
    boost::json::array out;
    out.reserve(arr->size());
    for (const auto& e : *arr) out.push_back(with_aliases(e, alias));
    return out;
  }
  const auto* obj = v.if_object();
  if (obj == nullptr) return v;
  boost::json::object out;
  out.reserve(obj->size());
  for (const auto& [key, value] : *obj) {
    const bool free_json = key == "input" || key == "result";
    boost::json::value copy = free_json ? value : with_aliases(value, alias);
    if (const auto a = alias(key)) out.insert_or_assign(*a, copy);
    out.insert_or_assign(key, std::move(copy));
  }
  return out;
}

}  // namespace

boost::json::value ChatMessage::serialize_response(AnswerKeyAlias alias) const {
  // A message read from its stored form nests at most 127 deep, but one built in memory
  // (a tool's input as the model gave it) is not held to that: leave room.
  boost::json::parse_options options;
  options.max_depth = 8 * JsonPull::kDepthLimit;
  return with_aliases(boost::json::parse(serialize(), {}, options), alias);
}

}  // namespace rux
