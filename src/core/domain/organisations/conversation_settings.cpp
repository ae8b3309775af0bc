#include "core/domain/organisations/conversation_settings.hpp"

#include "base/record_codec_impl.hpp"
#include "base/validators.hpp"
#include "core/app_state.hpp"
#include "core/domain/organisations/organisation_admin.hpp"
#include "core/domain/release_gate/release_gate.hpp"
#include "core/events/state_stamper.hpp"
#include "core/identity/principal.hpp"
#include "core/store/conversation_people_store.hpp"
#include "proto/event_messages.hpp"

RUX_RECORD_CODEC(rux::OrganisationConversationSettings)
RUX_RECORD_CODEC(rux::UpdateOrganisationConversationSettings)

namespace rux {
namespace {

std::string retention_text(const std::optional<std::uint32_t>& days) { return optional_number_text(days); }

std::string_view flag_text(bool on) { return on ? "true" : "false"; }

// The conversation-people store is served by the SQLite back end; where a state has
// none, reading or writing the settings is an internal failure rather than a default
// that a later write would lose.
AppError no_settings_store() { return AppError::internal(); }

OrganisationConversationSettings settings_of(const WorkspaceConversationSettingsRecord& record) {
  return {.retention_days = record.retention_days, .email_previews = record.email_previews};
}

}  // namespace

Result<WorkspaceConversationSettingsRecord> load_space_conversation_settings(const AppState& state,
                                                                           std::string_view organisation_id,
                                                                           std::string_view workspace_id) {
  if (!state.stores.conversation_people) return std::unexpected(no_settings_store());
  auto stored = state.stores.conversation_people->get_space_conversation_settings(organisation_id, workspace_id);
  if (!stored) return std::unexpected(store::store_error_to_app_error(std::move(stored.error())));
  if (*stored) return std::move(**stored);
  return WorkspaceConversationSettingsRecord{.organisation_id = std::string(organisation_id),
                                             .workspace_id = std::string(workspace_id),
                                             .agent_conversations = AgentConversations::PrivateAllowed,
                                             .agent_conversations_channel_id = std::nullopt,
                                             .invites = InvitePolicy::Participants,
                                             .retention_days = std::nullopt,
                                             .email_previews = false,
                                             .updated_at = state.clock->now()};
}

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
  auto record = load_space_conversation_settings(state, organisation_id, kOrganisationSettingsSpace);
  if (!record) return std::unexpected(std::move(record.error()));
  return settings_of(*record);
}

Result<OrganisationConversationSettings> update_organisation_conversation_settings(
    const AppState& state, const Principal& caller, std::string_view organisation_id,
    const UpdateOrganisationConversationSettings& body) {
  if (auto checked = check_conversation_settings_caller(state, caller, organisation_id); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  auto record = load_space_conversation_settings(state, organisation_id, kOrganisationSettingsSpace);
  if (!record) return std::unexpected(std::move(record.error()));
  auto update = plan_conversation_settings_update(settings_of(*record), body);
  if (!update) return std::unexpected(std::move(update.error()));
  if (!update->changes.empty()) {
    record->retention_days = update->next.retention_days;
    record->email_previews = update->next.email_previews;
    record->updated_at = state.clock->now();
    std::vector<OutboxEvent> events;
    const events::EventStamper stamper = event_stamper(state);
    for (ConversationSettingChange& change : update->changes) {
      events::WorkspaceConversationSettingsChanged message;
      message.setting = std::move(change.setting);
      message.from = std::move(change.from);
      message.to = std::move(change.to);
      events.push_back(events::build_event(stamper, caller.user_id(), organisation_id, std::nullopt,
                                           events::Payload::workspace_conversation_settings_changed(std::move(message))));
    }
    if (auto saved = state.stores.conversation_people->put_space_conversation_settings(*record, events); !saved) {
      return std::unexpected(store::store_error_to_app_error(std::move(saved.error())));
    }
  }
  return read_organisation_conversation_settings(state, caller, organisation_id);
}

}  // namespace rux
