// Profile cards. A person's card in an organisation (job title, a short text about
// them, a custom status, a do-not-disturb end and whether they hide their presence),
// read by themself or by someone who shares a live space with them, and changed only by
// themself; and an agent's card in a space (the space admins' settings for it, its
// models and tools, always marked as AI). While conversations with people are closed
// for the organisation, every card answers 404 "conversation people not found".
//
// Whether a person hides their presence is kept with their stored profile, so it
// survives a restart; the presence store is told as well, for the presence lists.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"
#include "base/patch_field.hpp"
#include "base/record_codec.hpp"
#include "base/time.hpp"
#include "records/export_sections.hpp"

namespace rux {

struct AppState;
struct Principal;

struct SharedWorkspace {
  std::string id;
  std::string name;
  friend bool operator==(const SharedWorkspace&, const SharedWorkspace&) = default;
};
constexpr auto describe(codec::Tag<SharedWorkspace>) {
  return codec::record("SharedWorkspace", codec::field("id", &SharedWorkspace::id),
                       codec::field("name", &SharedWorkspace::name));
}

// `Profile`.
struct ProfileCard {
  std::string user_id;
  std::optional<std::string> display_name;
  std::vector<SharedWorkspace> shared_workspaces;  // only on someone else's card
  std::optional<std::string> title;
  std::optional<std::string> about;
  std::optional<CustomStatus> status;
  std::optional<Timestamp> do_not_disturb_until;
  std::vector<std::string> locked_fields;
  std::optional<bool> presence_hidden;  // only on one's own card
  friend bool operator==(const ProfileCard&, const ProfileCard&) = default;
};
constexpr auto describe(codec::Tag<ProfileCard>) {
  using R = ProfileCard;
  using codec::field;
  return codec::record("Profile", field("user_id", &R::user_id),
                       field("display_name", &R::display_name).defaulted().omit_if_none(),
                       field("shared_workspaces", &R::shared_workspaces).defaulted().omit_if_empty(),
                       field("title", &R::title).defaulted().omit_if_none(),
                       field("about", &R::about).defaulted().omit_if_none(),
                       field("status", &R::status).defaulted().omit_if_none(),
                       field("do_not_disturb_until", &R::do_not_disturb_until).defaulted().omit_if_none(),
                       field("locked_fields", &R::locked_fields).defaulted().omit_if_empty(),
                       field("presence_hidden", &R::presence_hidden).defaulted().omit_if_none());
}

// A custom status as a request gives it; unknown keys are ignored.
struct CustomStatusInput {
  std::optional<std::string> emoji;
  std::optional<std::string> text;
  std::optional<Timestamp> until;
};
constexpr auto describe(codec::Tag<CustomStatusInput>) {
  using R = CustomStatusInput;
  return codec::record("CustomStatus", codec::field("emoji", &R::emoji).defaulted(),
                       codec::field("text", &R::text).defaulted(), codec::field("until", &R::until).defaulted());
}

// The change of one's card: absent keeps a field; null keeps `title`, `about` and
// `presence_hidden`, and clears `status` and `do_not_disturb_until`.
struct UpdateProfile {
  std::optional<std::string> title;
  std::optional<std::string> about;
  PatchField<CustomStatusInput> status;
  PatchField<Timestamp> do_not_disturb_until;
  std::optional<bool> presence_hidden;
};
constexpr auto describe(codec::Tag<UpdateProfile>) {
  using R = UpdateProfile;
  using codec::field;
  return codec::record("UpdateProfile", field("title", &R::title).defaulted(), field("about", &R::about).defaulted(),
                       field("status", &R::status).defaulted(),
                       field("do_not_disturb_until", &R::do_not_disturb_until).defaulted(),
                       field("presence_hidden", &R::presence_hidden).defaulted())
      .deny_unknown_keys();
}

inline constexpr std::size_t kProfileTitleMaxChars = 80;
inline constexpr std::size_t kProfileAboutMaxChars = 500;
inline constexpr std::size_t kStatusTextMaxChars = 80;
inline constexpr std::size_t kStatusEmojiMaxChars = 16;

// Blocking. Whether the person hides their presence: the flag of their stored profile,
// or the presence store's for a profile written before the flag was kept there.
[[nodiscard]] Result<bool> hides_presence(const AppState& state, std::string_view organisation_id,
                                          std::string_view user_id);

// Blocking. `own` adds `presence_hidden`; the card of someone else names the live
// spaces the caller shares with them (none shared: 404 "user not found").
[[nodiscard]] Result<ProfileCard> read_profile_card(const AppState& state, const Principal& caller,
                                                    std::string_view organisation_id, std::string_view user_id,
                                                    bool own);

// Blocking. Writes the record with one `user.profile_updated` naming the changed
// fields; nothing when nothing changed. The card afterwards, without `display_name`.
[[nodiscard]] Result<ProfileCard> update_my_profile(const AppState& state, const Principal& caller,
                                                    std::string_view organisation_id, const UpdateProfile& body);

enum class AgentProfileStatus { Active, Disabled, Unavailable };
RUX_ENUM_SPELLINGS(AgentProfileStatus, "active", "disabled", "unavailable")

struct AgentProfileCard {
  std::string id;
  std::optional<std::string> custom_description;
  std::optional<std::string> avatar_file_id;
  std::optional<std::string> owner_user_id;
  AgentProfileStatus status = AgentProfileStatus::Active;
  std::optional<std::string> unavailable_reason;
  std::vector<std::string> models;
  std::vector<std::string> tools;
  bool may_start_conversations = true;
  bool ai = true;
  friend bool operator==(const AgentProfileCard&, const AgentProfileCard&) = default;
};
constexpr auto describe(codec::Tag<AgentProfileCard>) {
  using R = AgentProfileCard;
  using codec::field;
  return codec::record("AgentProfileCard", field("id", &R::id),
                       field("custom_description", &R::custom_description).defaulted().omit_if_none(),
                       field("avatar_file_id", &R::avatar_file_id).defaulted().omit_if_none(),
                       field("owner_user_id", &R::owner_user_id).defaulted().omit_if_none(),
                       field("status", &R::status),
                       field("unavailable_reason", &R::unavailable_reason).defaulted().omit_if_none(),
                       field("models", &R::models), field("tools", &R::tools),
                       field("may_start_conversations", &R::may_start_conversations), field("ai", &R::ai));
}

// Blocking. The card of an agent as a space knows it; API keys that read the space may
// read it too.
[[nodiscard]] Result<AgentProfileCard> space_agent_profile(const AppState& state, const Principal& caller,
                                                           std::string_view organisation_id,
                                                           std::string_view workspace_id, std::string_view agent_id);

}  // namespace rux
