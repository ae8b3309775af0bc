#include "records/flow_store_records.hpp"

#include "base/record_codec_impl.hpp"

RUX_RECORD_CODEC(rux::WorkflowRecord)
RUX_RECORD_CODEC(rux::ActivationRecord)
RUX_RECORD_CODEC(rux::WorkflowRunRecord)
RUX_RECORD_CODEC(rux::ReleaseRecord)
RUX_RECORD_CODEC(rux::CapabilityClaim)
RUX_RECORD_CODEC(rux::TriggerOutcome)
RUX_RECORD_CODEC(rux::TriggerRecord)
RUX_RECORD_CODEC(rux::TriggerFiring)
RUX_RECORD_CODEC(rux::TriggerSecret)
RUX_RECORD_CODEC(rux::RunClaim)
RUX_RECORD_CODEC(rux::EmailAddressClaim)
RUX_RECORD_CODEC(rux::ServiceIdentityRecord)
RUX_RECORD_CODEC(rux::ApiKeyRecord)
