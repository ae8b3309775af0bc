#include "records/chat_mirror_records.hpp"

#include "base/record_codec_impl.hpp"

RUX_RECORD_CODEC(rux::MirrorMessageRecord)
RUX_RECORD_CODEC(rux::MirrorThreadRecord)
RUX_RECORD_CODEC(rux::PlaceholderRecord)
