// Records of the assistant's presence in the chat platforms, as the chat store keeps
// them: installations into a Slack team or Teams tenant, links between a person and
// their platform account, bindings of platform channels to spaces, the requests through
// which a person links an account or binds a channel from inside the platform, and the
// small entries of the inbound path (threads, per-installation platform users).
//
// Only the fields the chat store and its callers so far read are here; the chat
// integrations add theirs as they are built. Every key is written and required.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/record_codec.hpp"
#include "base/time.hpp"
#include "records/enums.hpp"

namespace rux {

struct ChatInstallationRecord {
  std::string id;  // unique within the organisation
  std::string organisation_id;
  ChatPlatform platform = ChatPlatform::Slack;
  std::string platform_workspace_id;             // the Slack team or the Teams tenant
  std::optional<std::string> teams_app_version;  // last published to the tenant's app catalogue
  Timestamp updated_at;
  friend bool operator==(const ChatInstallationRecord&, const ChatInstallationRecord&) = default;
};
constexpr auto describe(codec::Tag<ChatInstallationRecord>) {
  using R = ChatInstallationRecord;
  using codec::field;
  return codec::record("ChatInstallationRecord", field("id", &R::id), field("organisation_id", &R::organisation_id),
                       field("platform", &R::platform), field("platform_workspace_id", &R::platform_workspace_id),
                       field("teams_app_version", &R::teams_app_version), field("updated_at", &R::updated_at));
}

struct ChatLinkRecord {
  std::string id;
  std::string organisation_id;
  std::string installation_id;  // the installation it was made through
  ChatPlatform platform = ChatPlatform::Slack;
  std::string platform_workspace_id;
  std::string platform_user_id;  // the account on the platform
  std::string user_id;           // the linked person
  friend bool operator==(const ChatLinkRecord&, const ChatLinkRecord&) = default;
};
constexpr auto describe(codec::Tag<ChatLinkRecord>) {
  using R = ChatLinkRecord;
  using codec::field;
  return codec::record("ChatLinkRecord", field("id", &R::id), field("organisation_id", &R::organisation_id),
                       field("installation_id", &R::installation_id), field("platform", &R::platform),
                       field("platform_workspace_id", &R::platform_workspace_id),
                       field("platform_user_id", &R::platform_user_id), field("user_id", &R::user_id));
}

struct ChatBindingRecord {
  std::string id;
  std::string organisation_id;
  std::string installation_id;
  ChatPlatform platform = ChatPlatform::Slack;
  std::string platform_workspace_id;
  std::string channel_id;  // the platform channel
  friend bool operator==(const ChatBindingRecord&, const ChatBindingRecord&) = default;
};
constexpr auto describe(codec::Tag<ChatBindingRecord>) {
  using R = ChatBindingRecord;
  using codec::field;
  return codec::record("ChatBindingRecord", field("id", &R::id), field("organisation_id", &R::organisation_id),
                       field("installation_id", &R::installation_id), field("platform", &R::platform),
                       field("platform_workspace_id", &R::platform_workspace_id),
                       field("channel_id", &R::channel_id));
}

// A request to link an account or bind a channel, found by the SHA-256 (lower-case hex)
// of its link's token. Its readers check `expires_at`; the store never does.
struct ChatRequestRecord {
  std::string token_hash;
  bool used = false;
  Timestamp expires_at;
  friend bool operator==(const ChatRequestRecord&, const ChatRequestRecord&) = default;
};
constexpr auto describe(codec::Tag<ChatRequestRecord>) {
  using R = ChatRequestRecord;
  using codec::field;
  return codec::record("ChatRequestRecord", field("token_hash", &R::token_hash), field("used", &R::used),
                       field("expires_at", &R::expires_at));
}

// A chat thread's entry: its key (the platform's name and three platform identifiers
// joined by ":") and three texts of the caller's.
struct ChatThreadEntry {
  std::string thread_key;
  std::vector<std::string> texts;
  friend bool operator==(const ChatThreadEntry&, const ChatThreadEntry&) = default;
};
constexpr auto describe(codec::Tag<ChatThreadEntry>) {
  using R = ChatThreadEntry;
  using codec::field;
  return codec::record("ChatThreadEntry", field("thread_key", &R::thread_key), field("texts", &R::texts));
}

// What is kept per installation and platform account; the further texts are the caller's.
struct PlatformUserRecord {
  std::string installation_id;
  std::string platform_user_id;
  std::vector<std::string> texts;
  friend bool operator==(const PlatformUserRecord&, const PlatformUserRecord&) = default;
};
constexpr auto describe(codec::Tag<PlatformUserRecord>) {
  using R = PlatformUserRecord;
  using codec::field;
  return codec::record("PlatformUserRecord", field("installation_id", &R::installation_id),
                       field("platform_user_id", &R::platform_user_id), field("texts", &R::texts));
}

}  // namespace rux
