// Settings of the conversation people features, each stored whole as one JSON body:
// a person's profile in an organisation (UserProfileRecord, with the person's
// notification preferences), an agent's profile in a space (AgentProfileRecord) and a
// space's conversation settings (WorkspaceConversationSettingsRecord).
//
// The three bodies are read strictly: a required key missing, a key given twice, a value
// of the wrong type, an enumeration text not listed or text after the object fails the
// read; unknown keys are skipped. Defaulted keys read as the member's initial value, so a
// body written before a field existed reads with that field's default.
//
// The notification levels keep `new_posts` readable by readers that know only the older
// levels: `levels` carries "mentions" in its place and `new_posts_levels` names the keys
// that really mean `new_posts` (left out when there are none). Reading applies that list
// back, so a body written here reads back with the levels it was given.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/record_codec.hpp"
#include "base/time.hpp"
#include "records/enums.hpp"
#include "records/export_sections.hpp"

namespace rux {

enum class DeliveryMethod { Inbox, Email, Chat };
RUX_ENUM_SPELLINGS(DeliveryMethod, "inbox", "email", "chat")

enum class DeliveryFrequency { Immediately, Daily, Weekly };
RUX_ENUM_SPELLINGS(DeliveryFrequency, "immediately", "daily", "weekly")

// How one kind of notification reaches the person; both keys are required.
struct KindDelivery {
  DeliveryMethod method = DeliveryMethod::Inbox;
  DeliveryFrequency frequency = DeliveryFrequency::Immediately;
  friend bool operator==(const KindDelivery&, const KindDelivery&) = default;
};
constexpr auto describe(codec::Tag<KindDelivery>) {
  return codec::record("KindDelivery", codec::field("method", &KindDelivery::method),
                       codec::field("frequency", &KindDelivery::frequency));
}

// A person's notification preferences. The default: no levels, nothing switched off, no
// daily digest, no delivery entries. Keys of `levels` (conversation kinds) and of
// `delivery` (notification kinds) are kept as any text.
struct NotificationPreferences {
  std::map<std::string, NotifyLevel> levels;
  std::vector<NotificationKind> email_off;
  bool daily_digest = false;
  std::map<std::string, KindDelivery> delivery;
  friend bool operator==(const NotificationPreferences&, const NotificationPreferences&) = default;
};

// The stored form of the preferences, `new_posts` folded into "mentions" plus the list.
struct StoredNotificationPreferences {
  std::map<std::string, NotifyLevel> levels;
  std::vector<std::string> new_posts_levels;
  std::vector<NotificationKind> email_off;
  bool daily_digest = false;
  std::map<std::string, KindDelivery> delivery;
};
constexpr auto describe(codec::Tag<StoredNotificationPreferences>) {
  using R = StoredNotificationPreferences;
  using codec::field;
  return codec::record("NotificationPreferences", field("levels", &R::levels).defaulted(),
                       field("new_posts_levels", &R::new_posts_levels).defaulted().omit_if_empty(),
                       field("email_off", &R::email_off).defaulted(),
                       field("daily_digest", &R::daily_digest).defaulted(),
                       field("delivery", &R::delivery).defaulted());
}

[[nodiscard]] StoredNotificationPreferences stored_preferences(const NotificationPreferences& p);
[[nodiscard]] NotificationPreferences preferences_from_stored(StoredNotificationPreferences s);

namespace codec {
template <>
struct Codec<NotificationPreferences> {
  static bool read(Reader& r, NotificationPreferences& out);
  static void write(std::string& out, const NotificationPreferences& v);
  static void write_sorted(std::string& out, const NotificationPreferences& v);
};
}  // namespace codec

struct UserProfileRecord {
  std::string organisation_id;
  std::string user_id;
  std::optional<std::string> title;
  std::optional<std::string> about;
  std::optional<CustomStatus> status;
  std::optional<Timestamp> do_not_disturb_until;
  NotificationPreferences notifications;
  Timestamp updated_at;
  bool presence_hidden = false;  // kept here so that hiding outlives a restart
  friend bool operator==(const UserProfileRecord&, const UserProfileRecord&) = default;
};
constexpr auto describe(codec::Tag<UserProfileRecord>) {
  using R = UserProfileRecord;
  using codec::field;
  return codec::record("UserProfileRecord", field("organisation_id", &R::organisation_id),
                       field("user_id", &R::user_id), field("title", &R::title), field("about", &R::about),
                       field("status", &R::status), field("do_not_disturb_until", &R::do_not_disturb_until),
                       field("notifications", &R::notifications).defaulted(), field("updated_at", &R::updated_at),
                       field("presence_hidden", &R::presence_hidden).defaulted().omit_if_false());
}

struct AgentProfileRecord {
  std::string organisation_id;
  std::string workspace_id;
  std::string agent_id;
  std::optional<std::string> owner_user_id;
  std::optional<std::string> avatar;
  std::optional<std::string> description;
  bool may_start_conversations = true;
  Timestamp updated_at;
  friend bool operator==(const AgentProfileRecord&, const AgentProfileRecord&) = default;
};
constexpr auto describe(codec::Tag<AgentProfileRecord>) {
  using R = AgentProfileRecord;
  using codec::field;
  return codec::record("AgentProfileRecord", field("organisation_id", &R::organisation_id),
                       field("workspace_id", &R::workspace_id), field("agent_id", &R::agent_id),
                       field("owner_user_id", &R::owner_user_id), field("avatar", &R::avatar),
                       field("description", &R::description),
                       field("may_start_conversations", &R::may_start_conversations).defaulted(),
                       field("updated_at", &R::updated_at));
}

enum class AgentConversations { PrivateAllowed, Shared };
RUX_ENUM_SPELLINGS(AgentConversations, "private_allowed", "shared")

enum class InvitePolicy { Participants, Creator };
RUX_ENUM_SPELLINGS(InvitePolicy, "participants", "creator")

struct WorkspaceConversationSettingsRecord {
  std::string organisation_id;
  std::string workspace_id;
  AgentConversations agent_conversations = AgentConversations::PrivateAllowed;
  std::optional<std::string> agent_conversations_channel_id;  // the one key left out when absent
  InvitePolicy invites = InvitePolicy::Participants;
  std::optional<std::uint32_t> retention_days;
  bool email_previews = false;
  Timestamp updated_at;
  friend bool operator==(const WorkspaceConversationSettingsRecord&,
                         const WorkspaceConversationSettingsRecord&) = default;
};
constexpr auto describe(codec::Tag<WorkspaceConversationSettingsRecord>) {
  using R = WorkspaceConversationSettingsRecord;
  using codec::field;
  return codec::record("WorkspaceConversationSettingsRecord", field("organisation_id", &R::organisation_id),
                       field("workspace_id", &R::workspace_id),
                       field("agent_conversations", &R::agent_conversations).defaulted(),
                       field("agent_conversations_channel_id", &R::agent_conversations_channel_id)
                           .defaulted()
                           .omit_if_none(),
                       field("invites", &R::invites).defaulted(), field("retention_days", &R::retention_days),
                       field("email_previews", &R::email_previews).defaulted(), field("updated_at", &R::updated_at));
}

}  // namespace rux
