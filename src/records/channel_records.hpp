// A space's channels and their members, as the stores keep them. Both records are
// written with every key, in table order, `null` for no value; both skip keys they do
// not know. A channel body may also be the array form; a member body is only an object.
//
// A member's notification level is stored as the pair `notify` and `notify_new_posts`
// (records/notify_fields.hpp): use notify_level() and set_notify_level().
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/record_codec.hpp"
#include "base/time.hpp"
#include "records/actor_ref.hpp"
#include "records/enums.hpp"
#include "records/notify_fields.hpp"

namespace rux {

// Who may read and join a channel: every member of the space (`open`), only its
// members (`invited`), or the members of the Slack or Teams channel it is bound to.
enum class ChannelMembership { Open, Invited, Platform };
RUX_ENUM_SPELLINGS(ChannelMembership, "open", "invited", "platform")

struct ChannelRecord {
  std::string organisation_id;
  std::string workspace_id;
  std::string id;
  std::string name;
  std::string purpose;  // context for agents in every thread
  ChannelMembership membership = ChannelMembership::Open;
  std::optional<std::string> default_agent;  // an agent id, or "rux" for the built-in assistant
  std::vector<std::string> pinned_file_ids;  // in pin order
  ActorRef created_by;
  bool updates = false;  // the space's Updates channel
  std::optional<std::string> binding_id;  // the chat-platform binding
  std::optional<Timestamp> archived_at;   // an archived channel is read-only
  Timestamp created_at;
  Timestamp updated_at;
  std::optional<Timestamp> platform_deleted_at;
  friend bool operator==(const ChannelRecord&, const ChannelRecord&) = default;
};
constexpr auto describe(codec::Tag<ChannelRecord>) {
  using R = ChannelRecord;
  using codec::field;
  return codec::record("ChannelRecord", field("organisation_id", &R::organisation_id),
                       field("workspace_id", &R::workspace_id), field("id", &R::id), field("name", &R::name),
                       field("purpose", &R::purpose).defaulted(), field("membership", &R::membership).defaulted(),
                       field("default_agent", &R::default_agent), field("pinned_file_ids", &R::pinned_file_ids).defaulted(),
                       field("created_by", &R::created_by), field("updates", &R::updates).defaulted(),
                       field("binding_id", &R::binding_id), field("archived_at", &R::archived_at),
                       field("created_at", &R::created_at), field("updated_at", &R::updated_at),
                       field("platform_deleted_at", &R::platform_deleted_at));
}

struct ChannelMemberRecord {
  std::string organisation_id;
  std::string workspace_id;
  std::string channel_id;
  std::string user_id;
  std::optional<std::string> added_by;  // none: the member joined alone
  Timestamp joined_at;
  std::optional<NotifyLevel> notify;  // with notify_new_posts: see notify_level()
  bool notify_new_posts = false;

  // The member's level for the channel's threads; none: the person's own level for
  // channels applies.
  [[nodiscard]] std::optional<NotifyLevel> notify_level() const {
    return notify_level_of(NotifyFields{notify, notify_new_posts});
  }
  void set_notify_level(std::optional<NotifyLevel> level) {
    const NotifyFields f = notify_fields_of(level);
    notify = f.notify;
    notify_new_posts = f.notify_new_posts;
  }

  friend bool operator==(const ChannelMemberRecord&, const ChannelMemberRecord&) = default;
};
constexpr auto describe(codec::Tag<ChannelMemberRecord>) {
  using R = ChannelMemberRecord;
  using codec::field;
  return codec::record("ChannelMemberRecord", field("organisation_id", &R::organisation_id),
                       field("workspace_id", &R::workspace_id), field("channel_id", &R::channel_id),
                       field("user_id", &R::user_id), field("added_by", &R::added_by).defaulted(),
                       field("joined_at", &R::joined_at), field("notify", &R::notify).defaulted(),
                       field("notify_new_posts", &R::notify_new_posts).defaulted().omit_if_false());
}

namespace codec {
// Only the object form: a member body has no array form.
template <>
struct Codec<ChannelMemberRecord> {
  static bool read(Reader& r, ChannelMemberRecord& out);
  static void write(std::string& out, const ChannelMemberRecord& v);
  static void write_sorted(std::string& out, const ChannelMemberRecord& v);
};
}  // namespace codec

}  // namespace rux
