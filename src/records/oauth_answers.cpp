#include "records/oauth_answers.hpp"

#include "base/record_codec_impl.hpp"

RUX_RECORD_CODEC(rux::TokenResponse)
RUX_RECORD_CODEC(rux::OAuthErrorBody)
RUX_RECORD_CODEC(rux::IdClaims)
