#include "core/agent/turn/model_access.hpp"

#include <algorithm>
#include <string>

namespace rux::turn {

Result<void> require_agent_model(const EffectiveAiSettings& settings, std::string_view model) {
  const AgentProvider provider = provider_of_model(model);
  if (std::find(settings.blocked_providers.begin(), settings.blocked_providers.end(), provider) !=
      settings.blocked_providers.end())
    return std::unexpected(AppError::make(422, "invalid_model",
                                          "model " + std::string(model) + " is " +
                                              std::string(agent_provider_display_name(provider)) +
                                              "'s, whose models this organisation doesn't allow (its AI settings' "
                                              "providers)"));
  if (settings.eu_only && !model.ends_with("-eu")) {
    const std::string variant = std::string(model) + "-eu";
    const bool offered = std::find(settings.models.begin(), settings.models.end(), variant) != settings.models.end();
    return std::unexpected(AppError::make(
        422, "invalid_model",
        "model " + std::string(model) +
            " is processed outside the EU, and this organisation allows only EU model variants (its AI settings' "
            "EU-only processing); " +
            (offered ? "use " + variant : std::string("pick one of the organisation's agent models"))));
  }
  return {};
}

}  // namespace rux::turn
