#include "records/chat_message.hpp"

#include <array>

#include <boost/json/parse.hpp>

#include "base/record_codec_impl.hpp"
#include "records/tagged_union.hpp"

namespace rux {

namespace codec {

bool Codec<ToolView>::read(Reader& r, ToolView& out) {
  return TaggedUnion<ToolView>::read(r, out, "kind", "ToolView");
}
void Codec<ToolView>::write(std::string& out, const ToolView& v) { TaggedUnion<ToolView>::write(out, v, "kind"); }
void Codec<ToolView>::write_sorted(std::string& out, const ToolView& v) {
  TaggedUnion<ToolView>::write_sorted(out, v, "kind");
}

bool Codec<ChatPart>::read(Reader& r, ChatPart& out) {
  return TaggedUnion<ChatPart>::read(r, out, "type", "ChatPart");
}
void Codec<ChatPart>::write(std::string& out, const ChatPart& v) { TaggedUnion<ChatPart>::write(out, v, "type"); }
void Codec<ChatPart>::write_sorted(std::string& out, const ChatPart& v) {
  TaggedUnion<ChatPart>::write_sorted(out, v, "type");
}

}  // namespace codec

}  // namespace rux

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

RecordResult<ChatMessage> ChatMessage::deserialize(std::string_view text) { return read_record<ChatMessage>(text); }

std::string ChatMessage::serialize() const { return write_record(*this); }

boost::json::value with_answer_aliases(const boost::json::value& v, AnswerKeyAlias alias) {
  if (const auto* arr = v.if_array()) {
    boost::json::array out;
    out.reserve(arr->size());
    for (const auto& e : *arr) out.push_back(with_answer_aliases(e, alias));
    return out;
  }
  const auto* obj = v.if_object();
  if (obj == nullptr) return v;
  boost::json::object out;
  out.reserve(obj->size());
  for (const auto& [key, value] : *obj) {
    const bool free_json = key == "input" || key == "result";
    boost::json::value copy = free_json ? value : with_answer_aliases(value, alias);
    if (const auto a = alias(key)) out.insert_or_assign(*a, copy);
    out.insert_or_assign(key, std::move(copy));
  }
  return out;
}

boost::json::value ChatMessage::serialize_response(AnswerKeyAlias alias) const {
  // A message read from its stored form nests at most 127 deep, but one built in memory
  // (a tool's input as the model gave it) is not held to that: leave room.
  boost::json::parse_options options;
  options.max_depth = 8 * JsonPull::kDepthLimit;
  return with_answer_aliases(boost::json::parse(serialize(), {}, options), alias);
}

}  // namespace rux
