#include "proto/outbox_event.hpp"

#include "base/record_codec_impl.hpp"

RUX_RECORD_CODEC(rux::PendingEmail)
RUX_RECORD_CODEC(rux::OutboxEvent)
