// Records of the two-way mirror between conversations and Slack or Teams threads: the
// link of one conversation message to its copy on the platform (MirrorMessageRecord),
// the platform thread a conversation is mirrored into (MirrorThreadRecord), and the
// placeholder author that stands for a platform user who wrote in a mirrored channel
// without being linked to a person (PlaceholderRecord).
//
// MirrorMessageRecord: 12 keys written in the order below; `thread` may be absent (none)
// and `deleted` may be absent (false), every other key is required.
// MirrorThreadRecord: 12 keys; `teams_service_url` may be absent (none). The store of
// the mirror reads `thread_key` straight out of the stored text, so it stays a top-level
// key. PlaceholderRecord: 7 keys, all required.
#pragma once

#include <optional>
#include <string>

#include "base/record_codec.hpp"
#include "base/time.hpp"
#include "records/enums.hpp"

namespace rux {

// Where a mirrored message was written first.
enum class MirrorOrigin { Rux, Platform };
RUX_ENUM_SPELLINGS(MirrorOrigin, "rux", "platform")

struct MirrorMessageRecord {
  std::string platform_message_key;  // the caller's key of the platform message
  std::string organisation_id;
  std::string conversation_id;
  std::string message_id;  // the conversation message
  MirrorOrigin origin = MirrorOrigin::Rux;
  ChatPlatform platform = ChatPlatform::Slack;
  std::string channel;
  std::string platform_message_id;
  std::optional<std::string> thread;
  Timestamp platform_at;  // the time of the last change applied; only moves forward
  bool deleted = false;   // final once set
  Timestamp created_at;
  friend bool operator==(const MirrorMessageRecord&, const MirrorMessageRecord&) = default;
};
constexpr auto describe(codec::Tag<MirrorMessageRecord>) {
  using R = MirrorMessageRecord;
  using codec::field;
  return codec::record("MirrorMessageRecord", field("platform_message_key", &R::platform_message_key),
                       field("organisation_id", &R::organisation_id), field("conversation_id", &R::conversation_id),
                       field("message_id", &R::message_id), field("origin", &R::origin),
                       field("platform", &R::platform), field("channel", &R::channel),
                       field("platform_message_id", &R::platform_message_id),
                       field("thread", &R::thread).defaulted(), field("platform_at", &R::platform_at),
                       field("deleted", &R::deleted).defaulted(), field("created_at", &R::created_at));
}

struct MirrorThreadRecord {
  std::string organisation_id;
  std::string conversation_id;
  std::string workspace_id;
  std::string binding_id;
  std::string installation_id;
  ChatPlatform platform = ChatPlatform::Slack;
  std::string platform_workspace_id;
  std::string channel;
  std::string thread_root;
  std::string thread_key;
  std::optional<std::string> teams_service_url;
  Timestamp created_at;
  friend bool operator==(const MirrorThreadRecord&, const MirrorThreadRecord&) = default;
};
constexpr auto describe(codec::Tag<MirrorThreadRecord>) {
  using R = MirrorThreadRecord;
  using codec::field;
  return codec::record("MirrorThreadRecord", field("organisation_id", &R::organisation_id),
                       field("conversation_id", &R::conversation_id), field("workspace_id", &R::workspace_id),
                       field("binding_id", &R::binding_id), field("installation_id", &R::installation_id),
                       field("platform", &R::platform), field("platform_workspace_id", &R::platform_workspace_id),
                       field("channel", &R::channel), field("thread_root", &R::thread_root),
                       field("thread_key", &R::thread_key),
                       field("teams_service_url", &R::teams_service_url).defaulted(),
                       field("created_at", &R::created_at));
}

struct PlaceholderRecord {
  std::string id;
  std::string organisation_id;
  ChatPlatform platform = ChatPlatform::Slack;
  std::string platform_workspace_id;
  std::string platform_user_id;
  std::string display_name;
  Timestamp created_at;
  friend bool operator==(const PlaceholderRecord&, const PlaceholderRecord&) = default;
};
constexpr auto describe(codec::Tag<PlaceholderRecord>) {
  using R = PlaceholderRecord;
  using codec::field;
  return codec::record("PlaceholderRecord", field("id", &R::id), field("organisation_id", &R::organisation_id),
                       field("platform", &R::platform), field("platform_workspace_id", &R::platform_workspace_id),
                       field("platform_user_id", &R::platform_user_id), field("display_name", &R::display_name),
                       field("created_at", &R::created_at));
}

}  // namespace rux
