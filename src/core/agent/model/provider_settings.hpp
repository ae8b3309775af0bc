// The local provider settings (`settings.json` of the desktop): which provider the
// assistant's model is reached through and at which base URL. One provider exists,
// "anthropic"; the base URL is accepted only by `normalise_base_url`. A record that does
// not read, or whose URL is refused, leaves the default endpoint in force.
#pragma once

#include <string>
#include <string_view>

#include "base/record_codec.hpp"

namespace rux {

enum class ModelProviderId { Anthropic };
RUX_ENUM_SPELLINGS(ModelProviderId, "anthropic")

struct ProviderSettings {
  ModelProviderId provider = ModelProviderId::Anthropic;
  std::string base_url;
};

constexpr auto describe(codec::Tag<ProviderSettings>) {
  return codec::record("ProviderSettings", codec::field("provider", &ProviderSettings::provider),
                       codec::field("base_url", &ProviderSettings::base_url));
}

// Both keys required, each at most once, others ignored; also the two-element array
// form [provider, base_url].
[[nodiscard]] RecordResult<ProviderSettings> read_provider_settings(std::string_view json);

// The base URL the settings put in force: theirs when they read and it is accepted, else
// the default endpoint.
[[nodiscard]] std::string effective_base_url(std::string_view settings_json);

}  // namespace rux
