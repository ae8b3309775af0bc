#include "records/model_stream.hpp"

#include "records/tagged_union.hpp"

RUX_RECORD_CODEC(rux::ApiErrorBody)
RUX_RECORD_CODEC(rux::MessageDeltaBody)

namespace rux {

namespace codec {

bool Codec<StreamEvent>::read(Reader& r, StreamEvent& out) {
  return TaggedUnion<StreamEvent>::read(r, out, "type", "StreamEvent");
}

void Codec<StreamEvent>::write(std::string& out, const StreamEvent& v) { TaggedUnion<StreamEvent>::write(out, v, "type"); }

void Codec<StreamEvent>::write_sorted(std::string& out, const StreamEvent& v) {
  TaggedUnion<StreamEvent>::write_sorted(out, v, "type");
}

}  // namespace codec

RecordResult<StreamEvent> read_stream_event(std::string_view data) { return read_record<StreamEvent>(data); }

std::string write_stream_event(const StreamEvent& event) { return write_record(event); }

}  // namespace rux
