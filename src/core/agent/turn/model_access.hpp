// Whether an organisation may have a turn use a model: its AI settings switch providers
// off and may limit it to EU model variants.
#pragma once

#include <string_view>

#include "base/app_error.hpp"
#include "core/agent/ai_settings.hpp"

namespace rux::turn {

// 422 `invalid_model` for a model of a provider the settings switch off, and, in an
// EU-only organisation, for a model that is not an EU variant.
[[nodiscard]] Result<void> require_agent_model(const EffectiveAiSettings& settings, std::string_view model);

}  // namespace rux::turn
