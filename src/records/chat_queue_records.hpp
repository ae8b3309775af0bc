// Records of chat platforms and of a conversation's queue: the people of a bound
// platform channel as the chat mirror tracks them (PlatformMemberRecord), the place a
// chat reply goes (ChatTarget), and the messages that wait in a conversation's queue
// (QueuedMessageRecord) with the view the queue routes show of them.
//
// PlatformMemberRecord: 9 keys always written, `null` for no value; the array form may
// stop after `updated_at`; `listed` absent reads false, `null` fails. ChatTarget: 6
// keys always written; the array form needs the first four.
//
// QueuedMessageRecord: 25 keys; `quote` and `interface_locale` are left out when
// empty, `context` is always an object whose two keys are left out when empty (`{}`),
// every other key always written. The defaulted fields (`principal_type`,
// `attachments`, `context`, `shared_sources_only`, `mentions`, `turn_agents`) read an
// absent key as the default and fail on `null`. The last four keys are required, so
// the array form needs all 25 elements.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/record_codec.hpp"
#include "base/time.hpp"
#include "records/chat_message.hpp"
#include "records/conversation_records.hpp"
#include "records/enums.hpp"

namespace rux {

// One person of a bound platform channel.
struct PlatformMemberRecord {
  std::string organisation_id;
  std::string binding_id;
  std::string platform_user_id;
  std::optional<std::string> user_id;  // the linked organisation user; none while unlinked
  Timestamp updated_at;
  std::optional<Timestamp> added_at;      // latest time recorded as in the channel
  std::optional<Timestamp> removed_at;    // latest time recorded as gone; none once back
  std::optional<Timestamp> confirmed_at;  // the platform's latest confirmation on request
  bool listed = false;
  friend bool operator==(const PlatformMemberRecord&, const PlatformMemberRecord&) = default;
};
constexpr auto describe(codec::Tag<PlatformMemberRecord>) {
  using R = PlatformMemberRecord;
  using codec::field;
  return codec::record("PlatformMemberRecord", field("organisation_id", &R::organisation_id),
                       field("binding_id", &R::binding_id), field("platform_user_id", &R::platform_user_id),
                       field("user_id", &R::user_id), field("updated_at", &R::updated_at),
                       field("added_at", &R::added_at).defaulted(), field("removed_at", &R::removed_at).defaulted(),
                       field("confirmed_at", &R::confirmed_at).defaulted(), field("listed", &R::listed).defaulted());
}

// The chat mirror's changes to a member (a fresh record for a person not yet stored).
// Each sets `updated_at` to `now` except the confirmation, which sets it to `at`.
// Arrival at `at`: `added_at` never moves back; departure and confirmation cleared.
void record_member_arrival(PlatformMemberRecord& member, Timestamp at, Timestamp now);
// Departure at `at`: ignored (but the confirmation cleared) when the stored arrival is
// at `at` or later; otherwise `removed_at` never moves back and `listed` turns false.
void record_member_departure(PlatformMemberRecord& member, Timestamp at, Timestamp now);
// The platform confirmed that `user_id` is in the channel at `at`.
void record_member_confirmation(PlatformMemberRecord& member, std::string user_id, Timestamp at);
// Every member of `members` linked to `user_id` is unlinked.
void unlink_platform_user(std::vector<PlatformMemberRecord>& members, std::string_view user_id, Timestamp now);
// The people in the channel are the members without a departure.
[[nodiscard]] constexpr bool member_in_channel(const PlatformMemberRecord& m) { return !m.removed_at.has_value(); }

// Where a chat reply is posted.
struct ChatTarget {
  Platform platform = Platform::Slack;
  std::string installation_id;
  std::string platform_workspace_id;
  std::string channel_id;
  std::optional<std::string> thread_root;        // none outside a thread
  std::optional<std::string> teams_service_url;  // Teams only
  friend bool operator==(const ChatTarget&, const ChatTarget&) = default;
};
constexpr auto describe(codec::Tag<ChatTarget>) {
  using R = ChatTarget;
  using codec::field;
  return codec::record("ChatTarget", field("platform", &R::platform), field("installation_id", &R::installation_id),
                       field("platform_workspace_id", &R::platform_workspace_id), field("channel_id", &R::channel_id),
                       field("thread_root", &R::thread_root).defaulted(),
                       field("teams_service_url", &R::teams_service_url).defaulted());
}

// Where a queued message came from.
enum class QueueSource { Web, Api, Slack, Teams };
RUX_ENUM_SPELLINGS(QueueSource, "web", "api", "slack", "teams")

// What the sender was looking at in the application.
struct MessageContext {
  std::optional<std::string> organisation_id;
  std::optional<std::string> user_id;
  friend bool operator==(const MessageContext&, const MessageContext&) = default;
};
constexpr auto describe(codec::Tag<MessageContext>) {
  using R = MessageContext;
  using codec::field;
  return codec::record("MessageContext", field("organisation_id", &R::organisation_id).defaulted().omit_if_none(),
                       field("user_id", &R::user_id).defaulted().omit_if_none());
}

struct QueuedMessageRecord {
  std::string id;
  std::string organisation_id;
  std::string conversation_id;
  std::string author_id;  // a user, or a service identity by principal_type
  MemberType principal_type = MemberType::User;
  std::optional<std::string> api_key_id;
  std::string text;
  std::vector<ChatAttachment> attachments;
  std::optional<std::string> model;  // none: the default model
  std::optional<std::string> agent_id;
  MessageContext context;
  std::optional<std::string> client_message_id;  // queuing it again answers the same entry
  QueueSource source = QueueSource::Web;
  std::optional<ChatTarget> relay;  // set: the turn starts as a chat.relay job
  bool shared_sources_only = false;
  std::vector<std::string> mentions;  // participant keys
  std::optional<std::string> quote;   // the id of the message it will quote
  std::vector<std::string> turn_agents;  // `rux` is the built-in assistant
  std::optional<Locale> interface_locale;
  std::optional<std::string> follow_up_of;  // a further agent's turn on a posted message
  std::optional<std::string> resume_ask_id;
  std::int64_t position = 0;  // ascending
  std::int64_t version = 0;   // each edit increments it
  Timestamp created_at;
  Timestamp updated_at;
  friend bool operator==(const QueuedMessageRecord&, const QueuedMessageRecord&) = default;
};
constexpr auto describe(codec::Tag<QueuedMessageRecord>) {
  using R = QueuedMessageRecord;
  using codec::field;
  return codec::record(
      "QueuedMessageRecord", field("id", &R::id), field("organisation_id", &R::organisation_id),
      field("conversation_id", &R::conversation_id), field("author_id", &R::author_id),
      field("principal_type", &R::principal_type).optional_key(), field("api_key_id", &R::api_key_id),
      field("text", &R::text), field("attachments", &R::attachments).optional_key(), field("model", &R::model),
      field("agent_id", &R::agent_id), field("context", &R::context).optional_key(),
      field("client_message_id", &R::client_message_id), field("source", &R::source), field("relay", &R::relay),
      field("shared_sources_only", &R::shared_sources_only).optional_key(),
      field("mentions", &R::mentions).optional_key(), field("quote", &R::quote).omit_if_none(),
      field("turn_agents", &R::turn_agents).optional_key(),
      field("interface_locale", &R::interface_locale).omit_if_none(), field("follow_up_of", &R::follow_up_of),
      field("resume_ask_id", &R::resume_ask_id), field("position", &R::position), field("version", &R::version),
      field("created_at", &R::created_at), field("updated_at", &R::updated_at));
}

// The waiting entries in queue order: by position, then by id (bytes).
void order_waiting_entries(std::vector<QueuedMessageRecord>& entries);

// A queue entry as the queue routes show it. Keys in the order below; `model`,
// `agent_id`, `quote`, `follow_up_of` and `resumes_ask_id` are left out when empty, and
// `mentions` when it holds none.
struct QueuedMessage {
  std::string id;
  std::string conversation_id;
  std::string author_id;
  std::string text;
  std::vector<ChatAttachment> attachments;
  std::optional<std::string> model;
  std::optional<std::string> agent_id;
  QueueSource source = QueueSource::Web;
  std::vector<std::string> mentions;
  std::optional<MessageQuote> quote;  // only the quoted message's id
  std::optional<std::string> follow_up_of;
  std::optional<std::string> resumes_ask_id;
  std::int64_t position = 0;
  std::int64_t version = 0;
  Timestamp created_at;
  Timestamp updated_at;
  friend bool operator==(const QueuedMessage&, const QueuedMessage&) = default;
};
constexpr auto describe(codec::Tag<QueuedMessage>) {
  using R = QueuedMessage;
  using codec::field;
  return codec::record(
      "QueuedMessage", field("id", &R::id), field("conversation_id", &R::conversation_id),
      field("author_id", &R::author_id), field("text", &R::text), field("attachments", &R::attachments),
      field("model", &R::model).defaulted().omit_if_none(), field("agent_id", &R::agent_id).defaulted().omit_if_none(),
      field("source", &R::source), field("mentions", &R::mentions).defaulted().omit_if_empty(),
      field("quote", &R::quote).defaulted().omit_if_none(),
      field("follow_up_of", &R::follow_up_of).defaulted().omit_if_none(),
      field("resumes_ask_id", &R::resumes_ask_id).defaulted().omit_if_none(), field("position", &R::position),
      field("version", &R::version), field("created_at", &R::created_at), field("updated_at", &R::updated_at));
}

[[nodiscard]] QueuedMessage queued_message_view(const QueuedMessageRecord& record);

}  // namespace rux
