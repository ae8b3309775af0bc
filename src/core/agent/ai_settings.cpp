#include "core/agent/ai_settings.hpp"

#include "base/record_codec_impl.hpp"
#include "core/agent/model/model_catalogue.hpp"
#include "core/app_state.hpp"
#include "core/events/build_event.hpp"
#include "core/identity/sign_in_helpers.hpp"
#include "core/store/ai_settings_store.hpp"
#include "proto/event_messages.hpp"

RUX_RECORD_CODEC(rux::AiProviderSetting)
RUX_RECORD_CODEC(rux::AiSettings)

namespace rux {
namespace {

constexpr AgentProvider kAllProviders[] = {AgentProvider::Anthropic, AgentProvider::Google, AgentProvider::Mistral,
                                           AgentProvider::Openai, AgentProvider::Deepseek};

// Allowed when no admin has said otherwise: Anthropic always, Mistral, nothing else.
bool enabled_by_default(AgentProvider p) { return p == AgentProvider::Anthropic || p == AgentProvider::Mistral; }

bool is_eu_id(std::string_view id) { return id.ends_with(kEuSuffix); }

bool is_local(const ServiceConfig& config) { return config.auth_mode == AuthMode::Local; }

std::vector<std::string> enabled_ids(const AiSettings& view) {
  std::vector<std::string> out;
  for (const AiProviderSetting& p : view.providers) {
    if (p.enabled) out.emplace_back(agent_provider_id(p.provider));
  }
  return out;
}

}  // namespace

std::string_view agent_provider_id(AgentProvider provider) {
  switch (provider) {
    case AgentProvider::Anthropic: return "anthropic";
    case AgentProvider::Google: return "google";
    case AgentProvider::Mistral: return "mistral";
    case AgentProvider::Openai: return "openai";
    case AgentProvider::Deepseek: return "deepseek";
  }
  return "anthropic";
}

std::string_view agent_provider_display_name(AgentProvider provider) {
  switch (provider) {
    case AgentProvider::Anthropic: return "Anthropic";
    case AgentProvider::Google: return "Google";
    case AgentProvider::Mistral: return "Mistral";
    case AgentProvider::Openai: return "OpenAI";
    case AgentProvider::Deepseek: return "DeepSeek";
  }
  return "Anthropic";
}

std::optional<AgentProvider> agent_provider_from_id(std::string_view id) {
  for (const AgentProvider p : kAllProviders) {
    if (agent_provider_id(p) == id) return p;
  }
  return std::nullopt;
}

AgentProvider provider_of_model(std::string_view model_id) {
  const ModelInfo* entry = find_model(model_id);
  if (entry == nullptr) return AgentProvider::Anthropic;
  switch (entry->provider) {
    case ModelProvider::Anthropic: return AgentProvider::Anthropic;
    case ModelProvider::Mistral: return AgentProvider::Mistral;
    case ModelProvider::OpenAI: return AgentProvider::Openai;
    case ModelProvider::Gemini: return AgentProvider::Google;
    case ModelProvider::DeepSeek: return AgentProvider::Deepseek;
  }
  return AgentProvider::Anthropic;
}

AiSettings ai_settings_view(const ServiceConfig& installation, const std::optional<AiSettingsRecord>& record) {
  AiSettings view;
  bool default_eu_only = false;
  for (const std::string& id : installation.installation_models) {
    if (is_eu_id(id)) {
      view.eu_available = true;
      default_eu_only |= provider_of_model(id) == AgentProvider::Anthropic;
    }
  }
  view.eu_only = record ? record->eu_only : default_eu_only;
  std::vector<AgentProvider> offered;
  const auto offer = [&](AgentProvider p) {
    if (std::find(offered.begin(), offered.end(), p) == offered.end()) offered.push_back(p);
  };
  for (const std::string& id : installation.installation_models) offer(provider_of_model(id));
  if (installation.offers_google || installation.offers_google_eu) offer(AgentProvider::Google);
  if (installation.offers_openai || installation.offers_openai_eu) offer(AgentProvider::Openai);
  for (const AgentProvider p : offered) {
    bool enabled = enabled_by_default(p);
    if (p != AgentProvider::Anthropic && record) {
      if (const auto it = record->providers.find(p); it != record->providers.end()) enabled = it->second;
    }
    view.providers.push_back({p, enabled});
  }
  if (record) view.updated_at = record->updated_at;
  return view;
}

AppError local_has_no_ai_settings() {
  return AppError::make(422, "unsupported",
                        "the Local organisation calls models with the device owner's own key and has no AI settings");
}

Result<std::optional<AiSettings>> organisation_ai_settings(const AppState& state, std::string_view organisation_id) {
  if (is_local(*state.config)) return std::optional<AiSettings>();
  auto record = state.stores.ai_settings->get_ai_settings(organisation_id);
  if (!record) return std::unexpected(store_error_to_app_error(std::move(record.error())));
  return std::optional<AiSettings>(ai_settings_view(*state.config, *record));
}

Result<EffectiveAiSettings> effective_ai_settings(const AppState& state, std::string_view organisation_id) {
  auto settings = organisation_ai_settings(state, organisation_id);
  if (!settings) return std::unexpected(std::move(settings.error()));
  EffectiveAiSettings out;
  if (*settings) {
    out.eu_only = (*settings)->eu_only;
    for (const AiProviderSetting& p : (*settings)->providers) {
      if (!p.enabled) out.blocked_providers.push_back(p.provider);
    }
  }
  for (const std::string& id : state.config->installation_models) {
    const bool blocked = std::find(out.blocked_providers.begin(), out.blocked_providers.end(), provider_of_model(id)) !=
                         out.blocked_providers.end();
    if ((!out.eu_only || is_eu_id(id)) && !blocked) out.models.push_back(id);
  }
  return out;
}

Result<std::optional<AiSettingsChange>> plan_ai_settings_change(const ServiceConfig& installation,
                                                                const std::optional<AiSettingsRecord>& current,
                                                                const UpdateAiSettings& change,
                                                                std::string_view acting_user_id, Timestamp now) {
  const AiSettings view = ai_settings_view(installation, current);
  const bool eu_only = change.eu_only.value_or(view.eu_only);
  if (!view.eu_only && eu_only && !view.eu_available) {
    return std::unexpected(AppError::validation(
        "eu_only", "no_eu_models", "this installation offers no EU model variants, so EU-only processing would leave no models"));
  }
  std::map<AgentProvider, bool> providers = current ? current->providers : std::map<AgentProvider, bool>{};
  for (const AiProviderSetting& p : change.providers) {
    const bool offered = std::any_of(view.providers.begin(), view.providers.end(),
                                     [&](const AiProviderSetting& v) { return v.provider == p.provider; });
    if (!offered) {
      return std::unexpected(provider_not_offered_error(p.provider));
    }
    if (p.provider == AgentProvider::Anthropic && !p.enabled) {
      return std::unexpected(AppError::validation(
          "providers", "assistant_provider", "Anthropic's models stay allowed: the built-in assistant runs on Claude"));
    }
    providers[p.provider] = p.provider == AgentProvider::Anthropic ? true : p.enabled;
  }
  AiSettingsRecord record{std::string(acting_user_id), std::move(providers), now, eu_only};
  AiSettings next = ai_settings_view(installation, record);
  if (next.eu_only == view.eu_only && next.providers == view.providers) return std::optional<AiSettingsChange>();
  return std::optional<AiSettingsChange>(AiSettingsChange{std::move(record), view, std::move(next)});
}

OutboxEvent ai_settings_changed_event(const events::EventStamper& stamper, std::string_view actor_user_id,
                                     std::string_view organisation_id, const AiSettingsChange& change) {
  events::AiSettingsChanged message;
  message.eu_only = change.next.eu_only;
  message.previous_eu_only = change.previous.eu_only;
  message.providers = enabled_ids(change.next);
  message.previous_providers = enabled_ids(change.previous);
  return events::build_event(stamper, actor_user_id, organisation_id, std::nullopt,
                             events::Payload::ai_settings_changed(std::move(message)));
}

std::string ai_settings_json(const AiSettings& settings) { return write_record_sorted(settings); }

}  // namespace rux
