#include "records/chat_records.hpp"

#include "base/record_codec_impl.hpp"

RUX_RECORD_CODEC(rux::ChatInstallationRecord)
RUX_RECORD_CODEC(rux::ChatLinkRecord)
RUX_RECORD_CODEC(rux::ChatBindingRecord)
RUX_RECORD_CODEC(rux::ChatRequestRecord)
RUX_RECORD_CODEC(rux::ChatThreadEntry)
RUX_RECORD_CODEC(rux::PlatformUserRecord)
