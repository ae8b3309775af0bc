#include "records/profile_records.hpp"

#include <utility>

#include "base/record_codec_impl.hpp"

RUX_RECORD_CODEC(rux::KindDelivery)
RUX_RECORD_CODEC(rux::StoredNotificationPreferences)

namespace rux {

StoredNotificationPreferences stored_preferences(const NotificationPreferences& p) {
  StoredNotificationPreferences s;
  for (const auto& [kind, level] : p.levels) {
    if (level == NotifyLevel::NewPosts) {
      s.levels.emplace(kind, NotifyLevel::Mentions);
      s.new_posts_levels.push_back(kind);
    } else {
      s.levels.emplace(kind, level);
    }
  }
  s.email_off = p.email_off;
  s.daily_digest = p.daily_digest;
  s.delivery = p.delivery;
  return s;
}

NotificationPreferences preferences_from_stored(StoredNotificationPreferences s) {
  NotificationPreferences p;
  p.levels = std::move(s.levels);
  // A key named here is `new_posts` whatever `levels` says, and is added when missing.
  for (std::string& kind : s.new_posts_levels) p.levels.insert_or_assign(std::move(kind), NotifyLevel::NewPosts);
  p.email_off = std::move(s.email_off);
  p.daily_digest = s.daily_digest;
  p.delivery = std::move(s.delivery);
  return p;
}

namespace codec {

bool Codec<NotificationPreferences>::read(Reader& r, NotificationPreferences& out) {
  StoredNotificationPreferences stored;
  if (!Codec<StoredNotificationPreferences>::read(r, stored)) return false;
  out = preferences_from_stored(std::move(stored));
  return true;
}

void Codec<NotificationPreferences>::write(std::string& out, const NotificationPreferences& v) {
  Codec<StoredNotificationPreferences>::write(out, stored_preferences(v));
}

void Codec<NotificationPreferences>::write_sorted(std::string& out, const NotificationPreferences& v) {
  write_sorted_value(out, stored_preferences(v));
}

}  // namespace codec

}  // namespace rux

RUX_RECORD_CODEC(rux::UserProfileRecord)
RUX_RECORD_CODEC(rux::AgentProfileRecord)
RUX_RECORD_CODEC(rux::WorkspaceConversationSettingsRecord)
