// AI settings: whether an organisation's AI processing stays in the EU and which model
// providers' models its chats and agents may use. The view people read is computed
// afresh from the stored record (none until an admin changes something) and the
// installation's model offer; a turn asks `effective_ai_settings` for the models it may
// use. The Local organisation has no AI settings: it calls models with the device
// owner's own key.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"
#include "proto/outbox_event.hpp"
#include "base/record_codec.hpp"
#include "records/ai_settings_record.hpp"

namespace rux {

struct AppState;
struct ServiceConfig;
namespace events {
struct EventStamper;
}

[[nodiscard]] std::string_view agent_provider_id(AgentProvider provider);        // "anthropic", ...
[[nodiscard]] std::string_view agent_provider_display_name(AgentProvider provider);  // "Anthropic", ...
[[nodiscard]] std::optional<AgentProvider> agent_provider_from_id(std::string_view id);
// The provider that serves a model id; an id the catalogue does not know is Anthropic's.
[[nodiscard]] AgentProvider provider_of_model(std::string_view model_id);

RUX_ENUM_SPELLINGS(AgentProvider, "anthropic", "google", "mistral", "openai", "deepseek")

struct AiProviderSetting {
  AgentProvider provider = AgentProvider::Anthropic;
  bool enabled = false;
  friend bool operator==(const AiProviderSetting&, const AiProviderSetting&) = default;
};
constexpr auto describe(codec::Tag<AiProviderSetting>) {
  return codec::record("AiProviderSetting", codec::field("provider", &AiProviderSetting::provider),
                       codec::field("enabled", &AiProviderSetting::enabled));
}

// The answer of both routes, in its JSON field order.
struct AiSettings {
  bool eu_only = false;
  bool eu_available = false;
  std::vector<AiProviderSetting> providers;
  std::optional<Timestamp> updated_at;  // none while the defaults hold
  friend bool operator==(const AiSettings&, const AiSettings&) = default;
};
constexpr auto describe(codec::Tag<AiSettings>) {
  return codec::record("AiSettings", codec::field("eu_only", &AiSettings::eu_only),
                       codec::field("eu_available", &AiSettings::eu_available),
                       codec::field("providers", &AiSettings::providers),
                       codec::field("updated_at", &AiSettings::updated_at));
}

struct EffectiveAiSettings {
  std::vector<std::string> models;  // in the installation's order
  std::vector<AgentProvider> blocked_providers;
  bool eu_only = false;
  friend bool operator==(const EffectiveAiSettings&, const EffectiveAiSettings&) = default;
};

// A change: what is left out keeps its value.
struct UpdateAiSettings {
  std::optional<bool> eu_only;
  std::vector<AiProviderSetting> providers;
};

[[nodiscard]] AiSettings ai_settings_view(const ServiceConfig& installation, const std::optional<AiSettingsRecord>& record);

// 422 `unsupported`, the answer of every AI-settings route in the Local organisation.
[[nodiscard]] AppError local_has_no_ai_settings();

// None in the Local organisation; else the view of the stored record or the defaults.
// Blocking: one store read.
[[nodiscard]] Result<std::optional<AiSettings>> organisation_ai_settings(const AppState& state,
                                                                         std::string_view organisation_id);
[[nodiscard]] Result<EffectiveAiSettings> effective_ai_settings(const AppState& state, std::string_view organisation_id);

// The record a change leads to from the current one, or its refusal; nothing when the
// view would not change (then nothing is stored or recorded).
struct AiSettingsChange {
  AiSettingsRecord record;
  AiSettings previous;
  AiSettings next;
};
[[nodiscard]] Result<std::optional<AiSettingsChange>> plan_ai_settings_change(
    const ServiceConfig& installation, const std::optional<AiSettingsRecord>& current, const UpdateAiSettings& change,
    std::string_view acting_user_id, Timestamp now);

// `ai_settings.changed` for a change that alters the view: the new and previous EU-only
// values and the ids of the providers enabled after and before, in view order.
[[nodiscard]] OutboxEvent ai_settings_changed_event(const events::EventStamper& stamper, std::string_view actor_user_id,
                                                    std::string_view organisation_id, const AiSettingsChange& change);

// The JSON answer: `eu_only`, `eu_available`, `providers` (`provider`, `enabled`),
// `updated_at` (RFC 3339 or null).
[[nodiscard]] std::string ai_settings_json(const AiSettings& settings);

}  // namespace rux
