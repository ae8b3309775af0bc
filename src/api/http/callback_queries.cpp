#include "api/http/callback_queries.hpp"

#include "base/record_codec_impl.hpp"

RUX_RECORD_CODEC(rux::http::CallbackQuery)
RUX_RECORD_CODEC(rux::http::ConsentCallbackQuery)
RUX_RECORD_CODEC(rux::http::PlatformWorkspaceQuery)
RUX_RECORD_CODEC(rux::http::DownloadQuery)
