#include "core/domain/organisations/conversation_settings.hpp"

#include "base/record_codec_impl.hpp"
#include "base/validators.hpp"
#include "core/app_state.hpp"
#include "core/domain/organisations/organisation_admin.hpp"
#include "core/domain/release_gate/release_gate.hpp"
#include "core/identity/principal.hpp"

RUX_RECORD_CODEC(rux::OrganisationConversationSettings)
RUX_RECORD_CODEC(rux::UpdateOrganisationConversationSettings)

namespace rux {
namespace {

std::string retention_text(const std::optional<std::uint32_t>& days) { return optional_number_text(days); }

std::string_view flag_text(bool on) { return on ? "true" : "false"; }

// The organisation's row of the space conversation settings. The store that keeps
// those rows is not part of this program yet; until it is, reading them is an internal
// failure rather than a silent default that a later write would lose.
Result<OrganisationConversationSettings> load_settings(const AppState&, std::string_view) {
  return std::unexpected(AppError::internal());
}

Result<void> save_settings(const AppState&, std::string_view, const ConversationSettingsUpdate&) {
  return std::unexpected(AppError::internal());
}

}  // namespace

Result<ConversationSettingsUpdate> plan_conversation_settings_update(
    const OrganisationConversationSettings& stored, const UpdateOrganisationConversationSettings& body) {
  ConversationSettingsUpdate update{.next = stored, .changes = {}};
  if (body.retention_days.present && body.retention_days.value != stored.retention_days) {
    const auto& days = body.retention_days.value;
    if (days && (*days < kMinRetentionDays || *days > kMaxRetentionDays)) {
      return std::unexpected(field_out_of_range("retention_days", kMinRetentionDays, kMaxRetentionDays));
    }
    update.changes.push_back({"retention", retention_text(stored.retention_days), retention_text(days)});
    update.next.retention_days = days;
  }
  if (body.email_previews && *body.email_previews != stored.email_previews) {
    update.changes.push_back(
        {"email_previews", std::string(flag_text(stored.email_previews)), std::string(flag_text(*body.email_previews))});
    update.next.email_previews = *body.email_previews;
  }
  return update;
}

Result<void> check_conversation_settings_caller(const AppState& state, const Principal& caller,
                                                std::string_view organisation_id) {
  auto open = release_gate_status(state);
  if (!open) return std::unexpected(std::move(open.error()));
  if (!*open) return std::unexpected(AppError::not_found("conversation people"));
  if (caller.service_identity) {
    return std::unexpected(
        AppError::make(403, "insufficient_scope", "API keys never invite, mention or reach people"));
  }
  return require_organisation_admin(caller, organisation_id);
}

Result<OrganisationConversationSettings> read_organisation_conversation_settings(const AppState& state,
                                                                                const Principal& caller,
                                                                                std::string_view organisation_id) {
  if (auto checked = check_conversation_settings_caller(state, caller, organisation_id); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  return load_settings(state, organisation_id);
}

Result<OrganisationConversationSettings> update_organisation_conversation_settings(
    const AppState& state, const Principal& caller, std::string_view organisation_id,
    const UpdateOrganisationConversationSettings& body) {
  auto stored = read_organisation_conversation_settings(state, caller, organisation_id);
  if (!stored) return std::unexpected(std::move(stored.error()));
  auto update = plan_conversation_settings_update(*stored, body);
  if (!update) return std::unexpected(std::move(update.error()));
  if (!update->changes.empty()) {
    if (auto saved = save_settings(state, organisation_id, *update); !saved) {
      return std::unexpected(std::move(saved.error()));
    }
  }
  return read_organisation_conversation_settings(state, caller, organisation_id);
}

}  // namespace rux
