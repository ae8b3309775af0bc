#include "records/organisation_record.hpp"

#include "base/record_codec_impl.hpp"

RUX_RECORD_CODEC(rux::IdpRecord)
RUX_RECORD_CODEC(rux::LoginConfigRecord)
RUX_RECORD_CODEC(rux::OrganisationRecord)
