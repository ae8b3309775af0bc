// An organisation's conversation settings: how many days conversations stay after
// their last message (`retention_days`, 1 to 3650, none for no retention) and whether
// notification e-mails carry message previews. Only where the conversation-people
// feature is open (the release gate), only for the organisation's owners and admins,
// never for an API key. The settings live in the organisation's own row ("*") of the
// space conversation settings; until a change is saved the defaults show (no
// retention, no previews).
//
// An update applies what differs from the stored values, each change one
// `workspace.conversation_settings_changed` event (retention first), all committed with
// the row; a value equal to the stored one is no change and is not range-checked.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"
#include "base/patch_field.hpp"
#include "base/record_codec.hpp"
#include "records/profile_records.hpp"

namespace rux {

struct AppState;
struct Principal;

inline constexpr std::uint32_t kMinRetentionDays = 1;
inline constexpr std::uint32_t kMaxRetentionDays = 3650;
// The space id of an organisation's own row of space conversation settings.
inline constexpr std::string_view kOrganisationSettingsSpace = "*";

struct OrganisationConversationSettings {
  std::optional<std::uint32_t> retention_days;  // left out when off
  bool email_previews = false;

  friend bool operator==(const OrganisationConversationSettings&, const OrganisationConversationSettings&) = default;
};

constexpr auto describe(codec::Tag<OrganisationConversationSettings>) {
  using S = OrganisationConversationSettings;
  return codec::record("OrganisationConversationSettings",
                       codec::field("retention_days", &S::retention_days).omit_if_none(),
                       codec::field("email_previews", &S::email_previews));
}

struct UpdateOrganisationConversationSettings {
  PatchField<std::uint32_t> retention_days;  // absent: unchanged; null: off
  std::optional<bool> email_previews;  // absent or null: unchanged
};

constexpr auto describe(codec::Tag<UpdateOrganisationConversationSettings>) {
  using U = UpdateOrganisationConversationSettings;
  return codec::record("UpdateOrganisationConversationSettings",
                       codec::field("retention_days", &U::retention_days).defaulted(),
                       codec::field("email_previews", &U::email_previews).defaulted())
      .deny_unknown_keys();
}

// One changed setting: "retention" or "email_previews", the old and new values as text
// (days in decimal, "" for no retention; "true" or "false").
struct ConversationSettingChange {
  std::string setting;
  std::string from;
  std::string to;
  friend bool operator==(const ConversationSettingChange&, const ConversationSettingChange&) = default;
};

struct ConversationSettingsUpdate {
  OrganisationConversationSettings next;
  std::vector<ConversationSettingChange> changes;  // empty: nothing to write
};

// What `body` changes of `stored`. A retention outside 1 to 3650 that differs from the
// stored one is 422 `validation_failed` (field `retention_days`, reason `out_of_range`,
// details min and max). Pure.
[[nodiscard]] Result<ConversationSettingsUpdate> plan_conversation_settings_update(
    const OrganisationConversationSettings& stored, const UpdateOrganisationConversationSettings& body);

// The stored settings of a space ("*": the organisation's own row), or the defaults
// when none were saved: no retention, no previews, private agent conversations
// allowed, invites by the participants, `updated_at` now.
[[nodiscard]] Result<WorkspaceConversationSettingsRecord> load_space_conversation_settings(
    const AppState& state, std::string_view organisation_id, std::string_view workspace_id);

// The checks both routes make, in order: the release gate (404 `not_found`
// "conversation people not found"), no API key (403 `insufficient_scope`), and
// require_organisation_admin.
[[nodiscard]] Result<void> check_conversation_settings_caller(const AppState& state, const Principal& caller,
                                                              std::string_view organisation_id);

// The checks, then the stored settings.
[[nodiscard]] Result<OrganisationConversationSettings> read_organisation_conversation_settings(
    const AppState& state, const Principal& caller, std::string_view organisation_id);

// The checks, the change and its events in one write, then the settings as stored.
[[nodiscard]] Result<OrganisationConversationSettings> update_organisation_conversation_settings(
    const AppState& state, const Principal& caller, std::string_view organisation_id,
    const UpdateOrganisationConversationSettings& body);

}  // namespace rux
