#include "core/agent/model/stream_event.hpp"

#include "base/json_pull.hpp"
#include "records/tagged_union.hpp"

RUX_RECORD_CODEC(rux::TextDelta)
RUX_RECORD_CODEC(rux::ThinkingDelta)
RUX_RECORD_CODEC(rux::SignatureDelta)
RUX_RECORD_CODEC(rux::InputJsonDelta)
RUX_RECORD_CODEC(rux::CompactionDelta)
RUX_RECORD_CODEC(rux::ReasoningData)

namespace rux {
namespace codec {

bool Codec<Delta>::read(Reader& r, Delta& out) { return TaggedUnion<Delta>::read(r, out, "type", "Delta"); }
void Codec<Delta>::write(std::string& out, const Delta& v) { TaggedUnion<Delta>::write(out, v, "type"); }
void Codec<Delta>::write_sorted(std::string& out, const Delta& v) { TaggedUnion<Delta>::write_sorted(out, v, "type"); }

}  // namespace codec

RecordResult<Delta> read_delta(std::string_view json) { return read_record<Delta>(json); }

namespace {

// Most of a streamed answer is text deltas, written by the provider in one form:
// {"type":"content_block_delta","index":N,"delta":{"type":"text_delta","text":"..."}}.
// That exact form is read directly; anything else (other key orders, spaces, more keys,
// a fault) goes to the general reader, which gives the same event or the failure.
std::optional<ModelEvent> read_common_text_delta(std::string_view data) {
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
  const std::size_t delta_start = i + 1 + std::string_view(R"("delta":)").size();
  JsonPull p(data);
  p.set_index(i + kMiddle.size());
  std::string_view text;
  if (!p.parse_str(text)) return std::nullopt;
  if (data.substr(p.index(), 2) != "}}") return std::nullopt;
  const std::size_t delta_end = p.index() + 1;
  p.set_index(p.index() + 2);
  if (!p.end()) return std::nullopt;
  ModelEvent out{stream::ContentBlockDelta{index, RawJson{std::string(data.substr(delta_start, delta_end - delta_start))}},
                 TextDelta{std::string(text)}};
  return out;
}

}  // namespace

std::expected<ModelEvent, std::string> parse_model_event(std::string_view data) {
  if (auto common = read_common_text_delta(data)) return std::move(*common);
  auto event = read_stream_event(data);
  if (!event) return std::unexpected(std::move(event.error().message));
  ModelEvent out{std::move(*event), std::nullopt};
  if (const auto* block = std::get_if<stream::ContentBlockDelta>(&out.event)) {
    auto delta = read_delta(block->delta.text);
    if (!delta) return std::unexpected(std::move(delta.error().message));
    out.delta = std::move(*delta);
  }
  return out;
}

}  // namespace rux
