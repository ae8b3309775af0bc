#include "records/turn_record.hpp"

#include "base/record_codec_impl.hpp"

RUX_RECORD_CODEC(rux::TurnRecord)
