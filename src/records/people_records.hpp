// Records of people around conversations: a person's or agent's place in one
// conversation (ParticipantRecord), an entry of a person's notification inbox
// (NotificationRecord), a device that receives a person's push messages
// (PushSubscriptionRecord), and the rows of the people store's index tables, which
// hold key columns and no body.
//
// ParticipantRecord is read only from an object (no array form); its notification
// level is stored as the pair `notify` / `notify_new_posts` (records/notify_fields.hpp),
// the second accepting `null` as false. NotificationRecord writes every key, `null` for
// no value, except `reply`, written only when true. PushSubscriptionRecord writes
// `p256dh`, `auth`, `user_agent` and `last_success_at` only when they hold a value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/record_codec.hpp"
#include "base/time.hpp"
#include "records/enums.hpp"
#include "records/notify_fields.hpp"

namespace rux {

// --- participants ---------------------------------------------------------------------------

enum class ParticipantType { User, Agent };
RUX_ENUM_SPELLINGS(ParticipantType, "user", "agent")

// Only `active` takes part; the others keep the record of someone who no longer does.
enum class ParticipantState { Active, Left, Removed, Revoked };
RUX_ENUM_SPELLINGS(ParticipantState, "active", "left", "removed", "revoked")

// `notify_new_posts` of a participant body: `true`, `false`, or `null` (false).
struct NewPostsFlag {
  bool on = false;
  friend bool operator==(const NewPostsFlag&, const NewPostsFlag&) = default;
};

struct ParticipantRecord {
  std::string organisation_id;
  std::string conversation_id;
  std::string workspace_id;  // empty when the conversation belongs to no space
  ParticipantType participant_type = ParticipantType::User;
  std::string id;  // the user's or the agent's id
  ParticipantState state = ParticipantState::Active;
  std::optional<std::string> added_by;
  Timestamp joined_at;
  std::optional<std::int64_t> last_read;  // 0-based index of the last message read
  std::optional<NotifyLevel> notify;      // with notify_new_posts: see notify_level()
  NewPostsFlag notify_new_posts;
  bool pinned = false;
  std::optional<Timestamp> last_read_at;
  std::optional<Timestamp> archived_at;
  Timestamp updated_at;

  // The participant's own level in the conversation; none: the conversation's default.
  [[nodiscard]] std::optional<NotifyLevel> notify_level() const {
    return notify_level_of(NotifyFields{notify, notify_new_posts.on});
  }
  void set_notify_level(std::optional<NotifyLevel> level) {
    const NotifyFields f = notify_fields_of(level);
    notify = f.notify;
    notify_new_posts.on = f.notify_new_posts;
  }

  friend bool operator==(const ParticipantRecord&, const ParticipantRecord&) = default;
};
constexpr auto describe(codec::Tag<ParticipantRecord>) {
  using R = ParticipantRecord;
  using codec::field;
  return codec::record(
      "ParticipantRecord", field("organisation_id", &R::organisation_id),
      field("conversation_id", &R::conversation_id), field("workspace_id", &R::workspace_id),
      field("participant_type", &R::participant_type), field("id", &R::id), field("state", &R::state).defaulted(),
      field("added_by", &R::added_by), field("joined_at", &R::joined_at), field("last_read", &R::last_read),
      field("notify", &R::notify),
      field("notify_new_posts", &R::notify_new_posts).defaulted().omit_when([](const NewPostsFlag& f) { return !f.on; }),
      field("pinned", &R::pinned).defaulted(), field("last_read_at", &R::last_read_at),
      field("archived_at", &R::archived_at), field("updated_at", &R::updated_at));
}

namespace codec {
template <>
struct Codec<NewPostsFlag> {
  static bool read(Reader& r, NewPostsFlag& out);
  static void write(std::string& out, const NewPostsFlag& v);
};
// Only the object form: a participant body has no array form.
template <>
struct Codec<ParticipantRecord> {
  static bool read(Reader& r, ParticipantRecord& out);
  static void write(std::string& out, const ParticipantRecord& v);
  static void write_sorted(std::string& out, const ParticipantRecord& v);
};
}  // namespace codec

// A participant first added: active, joined and updated now, nothing else set.
[[nodiscard]] ParticipantRecord new_participant_record(std::string organisation_id, std::string conversation_id,
                                                       std::string workspace_id, ParticipantType type, std::string id,
                                                       std::optional<std::string> added_by, Timestamp now);

// The row's key: "user:<id>" or "agent:<id>".
[[nodiscard]] std::string participant_key(const ParticipantRecord& p);
// The row's `user_id` column: the id for a person, none (NULL) for an agent.
[[nodiscard]] std::optional<std::string> participant_user_column(const ParticipantRecord& p);

// --- notifications ----------------------------------------------------------------------------

// The flow part of a notice about a flow's outcome: ids, codes and a count only.
struct WorkflowNotice {
  std::string workflow_id;
  std::string trigger_id;
  std::optional<std::string> run_id;
  std::optional<Timestamp> run_at;
  std::optional<std::string> failure_code;
  std::optional<std::string> paused_reason;
  std::uint32_t count = 1;  // notices folded into the entry since it was last read
  friend bool operator==(const WorkflowNotice&, const WorkflowNotice&) = default;
};
constexpr auto describe(codec::Tag<WorkflowNotice>) {
  using R = WorkflowNotice;
  using codec::field;
  return codec::record("WorkflowNotice", field("workflow_id", &R::workflow_id), field("trigger_id", &R::trigger_id),
                       field("run_id", &R::run_id), field("run_at", &R::run_at),
                       field("failure_code", &R::failure_code), field("paused_reason", &R::paused_reason),
                       field("count", &R::count));
}

struct NotificationRecord {
  std::string organisation_id;
  std::string user_id;  // the recipient
  std::string id;
  NotificationKind kind = NotificationKind::Message;
  std::string workspace_id;
  std::optional<std::string> conversation_id;
  std::optional<std::string> channel_id;
  std::optional<std::string> message_id;
  std::optional<std::int64_t> message_seq;
  std::optional<std::string> actor;    // a participant key
  std::optional<std::string> subject;  // the invited person's participant key
  std::optional<std::string> ask_id;
  bool reply = false;  // the message replies to one of the recipient's with a quote
  Timestamp created_at;
  std::optional<Timestamp> deliver_at;  // held back during do not disturb
  Timestamp expires_at;
  std::optional<Timestamp> read_at;
  std::optional<Timestamp> emailed_at;
  std::optional<WorkflowNotice> workflow;
  friend bool operator==(const NotificationRecord&, const NotificationRecord&) = default;
};
constexpr auto describe(codec::Tag<NotificationRecord>) {
  using R = NotificationRecord;
  using codec::field;
  return codec::record(
      "NotificationRecord", field("organisation_id", &R::organisation_id), field("user_id", &R::user_id),
      field("id", &R::id), field("kind", &R::kind), field("workspace_id", &R::workspace_id),
      field("conversation_id", &R::conversation_id), field("channel_id", &R::channel_id),
      field("message_id", &R::message_id), field("message_seq", &R::message_seq), field("actor", &R::actor),
      field("subject", &R::subject), field("ask_id", &R::ask_id), field("reply", &R::reply).defaulted().omit_if_false(),
      field("created_at", &R::created_at), field("deliver_at", &R::deliver_at), field("expires_at", &R::expires_at),
      field("read_at", &R::read_at), field("emailed_at", &R::emailed_at), field("workflow", &R::workflow));
}

// --- push subscriptions -------------------------------------------------------------------------

enum class PushKind { WebPush, Fcm, Apns };
RUX_ENUM_SPELLINGS(PushKind, "web_push", "fcm", "apns")

struct PushSubscriptionRecord {
  std::string organisation_id;
  std::string user_id;
  std::string id;  // the first 32 hex digits of the endpoint's SHA-256
  PushKind kind = PushKind::WebPush;
  std::string endpoint;  // the push service URL, or the device token
  std::optional<std::string> p256dh;  // web_push only
  std::optional<std::string> auth;    // web_push only: a secret, never shown or exported
  std::vector<std::string> kinds;     // notification kinds, distinct, ascending
  std::string locale;
  std::optional<std::string> user_agent;
  Timestamp created_at;
  Timestamp updated_at;
  std::optional<Timestamp> last_success_at;
  std::uint32_t failures = 0;  // each registration sets it to 0
  friend bool operator==(const PushSubscriptionRecord&, const PushSubscriptionRecord&) = default;
};
constexpr auto describe(codec::Tag<PushSubscriptionRecord>) {
  using R = PushSubscriptionRecord;
  using codec::field;
  return codec::record(
      "PushSubscriptionRecord", field("organisation_id", &R::organisation_id), field("user_id", &R::user_id),
      field("id", &R::id), field("kind", &R::kind), field("endpoint", &R::endpoint),
      field("p256dh", &R::p256dh).defaulted().omit_if_none(), field("auth", &R::auth).defaulted().omit_if_none(),
      field("kinds", &R::kinds), field("locale", &R::locale),
      field("user_agent", &R::user_agent).defaulted().omit_if_none(), field("created_at", &R::created_at),
      field("updated_at", &R::updated_at), field("last_success_at", &R::last_success_at).defaulted().omit_if_none(),
      field("failures", &R::failures).defaulted());
}

// The subscription id of an endpoint: the first 32 lower-case hexadecimal digits of the
// SHA-256 of the endpoint without surrounding white space, so registering the same
// endpoint again replaces the same record.
[[nodiscard]] std::string push_subscription_id(std::string_view endpoint);

// A copy for anything that leaves the store other than the delivery itself (a person's
// data export, a diagnostic): the Web Push `auth` secret removed.
[[nodiscard]] PushSubscriptionRecord without_push_secret(PushSubscriptionRecord record);

// --- people index rows ----------------------------------------------------------------------------
//
// Rows of the people store's index tables: key columns and times kept as whole
// nanoseconds since the epoch. They have no JSON form.

enum class MemberEntryKind { Direct, Group, Shared, Channel };
RUX_ENUM_SPELLINGS(MemberEntryKind, "direct", "group", "shared", "channel")

struct MentionRow {
  Timestamp mentioned_at;
  std::string conversation_id;
  std::string message_id;
  friend bool operator==(const MentionRow&, const MentionRow&) = default;
};

struct ReactionRow {
  std::string organisation_id;  // as asked for
  std::string conversation_id;  // as asked for
  std::string message_id;
  std::string participant_key;
  std::string emoji;
  Timestamp reacted_at;
  friend bool operator==(const ReactionRow&, const ReactionRow&) = default;
};

struct MemberEntry {
  std::string organisation_id;
  std::string workspace_id;
  std::string user_id;
  std::string conversation_id;
  std::optional<MemberEntryKind> kind;
  std::optional<std::string> peer_key;
  std::optional<NotifyLevel> notify;  // its own text here, `new_posts` included
  Timestamp last_message_at;
  friend bool operator==(const MemberEntry&, const MemberEntry&) = default;
};

struct AuthoredMessageRow {
  std::string conversation_id;
  std::string message_id;
  bool authored = false;
  bool acted_for = false;
  Timestamp created_at;
  friend bool operator==(const AuthoredMessageRow&, const AuthoredMessageRow&) = default;
};

struct ConversationActivityRow {
  std::string conversation_id;
  Timestamp last_message_at;
  friend bool operator==(const ConversationActivityRow&, const ConversationActivityRow&) = default;
};

// An enumeration column: its text matched byte for byte; NULL or any other text is no
// value (this never fails).
[[nodiscard]] std::optional<MemberEntryKind> member_entry_kind_column(std::optional<std::string_view> text);
[[nodiscard]] std::optional<NotifyLevel> notify_level_column(std::optional<std::string_view> text);

// A `_ns` column: every signed 64-bit count is a time (floor division, so -1 is the last
// nanosecond of 1969); a time beyond that span is stored as the nearer end.
[[nodiscard]] constexpr Timestamp time_from_ns_column(std::int64_t ns) { return Timestamp::from_unix_nanos(ns); }
[[nodiscard]] std::int64_t ns_column_from_time(Timestamp t);

}  // namespace rux
