#include "records/app_request_keys.hpp"

#include "base/record_codec_impl.hpp"

RUX_RECORD_CODEC(rux::ImageGenerationRequest)
RUX_RECORD_CODEC(rux::DecisionOption)
RUX_RECORD_CODEC(rux::Question)
RUX_RECORD_CODEC(rux::DecisionRequest)
