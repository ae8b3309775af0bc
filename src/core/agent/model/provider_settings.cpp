#include "core/agent/model/provider_settings.hpp"

#include "base/record_codec_impl.hpp"
#include "core/agent/model/base_url.hpp"

namespace rux {

RUX_RECORD_CODEC(ProviderSettings)

RecordResult<ProviderSettings> read_provider_settings(std::string_view json) { return read_record<ProviderSettings>(json); }

std::string effective_base_url(std::string_view settings_json) {
  if (const auto settings = read_provider_settings(settings_json)) {
    if (auto url = normalise_base_url(settings->base_url)) return std::move(*url);
  }
  return std::string(kDefaultModelBaseUrl);
}

}  // namespace rux
