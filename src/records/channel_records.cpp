#include "records/channel_records.hpp"

#include "base/record_codec_impl.hpp"

namespace rux::codec {

bool Codec<ChannelMemberRecord>::read(Reader& r, ChannelMemberRecord& out) {
  JsonPull& p = r.pull;
  if (p.parse_whitespace() == '[') return p.fail_invalid_type("struct ChannelMemberRecord");
  return RecordCodec<ChannelMemberRecord>::read(r, out);
}

void Codec<ChannelMemberRecord>::write(std::string& out, const ChannelMemberRecord& v) {
  RecordCodec<ChannelMemberRecord>::write(out, v);
}

void Codec<ChannelMemberRecord>::write_sorted(std::string& out, const ChannelMemberRecord& v) {
  RecordCodec<ChannelMemberRecord>::write_sorted(out, v);
}

}  // namespace rux::codec

RUX_RECORD_CODEC(rux::ChannelRecord)
RUX_RECORD_CODEC(rux::ChannelMemberRecord)
