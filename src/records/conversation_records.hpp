// The stored records of a conversation: the conversation itself (with where it started
// on a chat platform and the statistics of its replies), its stored messages, the
// versions that edits and regenerations leave (forks) and people's ratings of messages;
// with the rules that read them back for one viewer and form the version records.
//
// ConversationRecord: all 18 keys always written, `null` for no value; the array form
// may end after `updated_at`. Inside it, `chat_origin` leaves out `binding_id` and
// `channel_name` when empty, `reply_stats` leaves out `last_at`, `last_by` and
// `recent_authors`. StoredMessage (5), ForkRecord (5) and FeedbackRecord (4) have no
// defaults: every key is written and every element of the array form is needed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/record_codec.hpp"
#include "base/time.hpp"
#include "records/chat_message.hpp"
#include "records/enums.hpp"

namespace rux {

// A conversation's status. ConversationWorkStatus (`open`, `waiting`, `done`) is the one
// enumeration of it.
using ConversationStatus = ConversationWorkStatus;
// The chat platform (`slack`, `teams`).
using Platform = ChatPlatform;

// Where a conversation started outside the application: a thread of a platform channel
// (with its binding) or the person's direct chat with the assistant.
struct ChatOrigin {
  Platform platform = Platform::Slack;
  std::optional<std::string> binding_id;  // none for a direct chat
  std::optional<std::string> channel_name;
  friend bool operator==(const ChatOrigin&, const ChatOrigin&) = default;
};
constexpr auto describe(codec::Tag<ChatOrigin>) {
  using R = ChatOrigin;
  using codec::field;
  return codec::record("ChatOrigin", field("platform", &R::platform),
                       field("binding_id", &R::binding_id).defaulted().omit_if_none(),
                       field("channel_name", &R::channel_name).defaulted().omit_if_none());
}

// The counted replies of a conversation: the messages after its opening one, by people
// and agents alike; system notices and deleted messages are not counted.
struct ReplyStats {
  std::int64_t through_seq = -1;  // the highest message seq taken in; -1 for none
  bool opened = false;            // a message other than a system notice has been seen
  std::uint32_t count = 0;
  std::optional<Timestamp> last_at;
  std::optional<ActorRef> last_by;
  // Participant keys of the latest authors (opening message included), most recent
  // first, each once, at most kRecentAuthors. Absent counts as empty.
  std::optional<std::vector<std::string>> recent_authors;

  static constexpr std::size_t kRecentAuthors = 16;

  // Takes in one message stored at `seq` (its author already completed by
  // fill_message_author).
  void apply_message(std::int64_t seq, const ChatMessage& message);

  friend bool operator==(const ReplyStats&, const ReplyStats&) = default;
};
constexpr auto describe(codec::Tag<ReplyStats>) {
  using R = ReplyStats;
  using codec::field;
  return codec::record("ReplyStats", field("through_seq", &R::through_seq), field("opened", &R::opened),
                       field("count", &R::count), field("last_at", &R::last_at).defaulted().omit_if_none(),
                       field("last_by", &R::last_by).defaulted().omit_if_none(),
                       field("recent_authors", &R::recent_authors).defaulted().omit_if_none());
}

struct ConversationRecord {
  std::string id;
  std::string organisation_id;
  std::string user_id;  // whose conversation it is
  std::string title;
  std::int64_t message_count = 0;  // appending seq n raises it to at least n + 1
  Timestamp created_at;
  Timestamp updated_at;
  std::optional<std::string> workspace_id;
  std::optional<std::string> visibility;  // `private`, `workspace` or `channel`
  std::optional<std::string> agent_id;    // none for the built-in assistant
  std::optional<ChatOrigin> chat_origin;
  bool pinned = false;
  std::optional<ActorRef> created_by;
  std::optional<ConversationStatus> status;
  std::optional<std::string> assignee;  // a participant key
  std::optional<Timestamp> last_message_at;
  std::optional<std::string> channel_id;  // set on a channel thread
  std::optional<ReplyStats> reply_stats;

  friend bool operator==(const ConversationRecord&, const ConversationRecord&) = default;
};
constexpr auto describe(codec::Tag<ConversationRecord>) {
  using R = ConversationRecord;
  using codec::field;
  return codec::record(
      "ConversationRecord", field("id", &R::id), field("organisation_id", &R::organisation_id),
      field("user_id", &R::user_id), field("title", &R::title), field("message_count", &R::message_count),
      field("created_at", &R::created_at), field("updated_at", &R::updated_at),
      field("workspace_id", &R::workspace_id).defaulted(), field("visibility", &R::visibility).defaulted(),
      field("agent_id", &R::agent_id).defaulted(), field("chat_origin", &R::chat_origin).defaulted(),
      field("pinned", &R::pinned).defaulted(), field("created_by", &R::created_by).defaulted(),
      field("status", &R::status).defaulted(), field("assignee", &R::assignee).defaulted(),
      field("last_message_at", &R::last_message_at).defaulted(), field("channel_id", &R::channel_id).defaulted(),
      field("reply_stats", &R::reply_stats).defaulted());
}

// One message as the conversation store keeps it: the chat form people see and the
// model history the assistant's turns send, both as JSON texts the store does not read.
struct StoredMessage {
  std::string id;
  std::int64_t seq = 0;  // unique within the conversation
  Timestamp created_at;
  std::string chat_json;  // a ChatMessage's stored text
  std::string api_json;   // the JSON text of an array of model messages
  friend bool operator==(const StoredMessage&, const StoredMessage&) = default;
};
constexpr auto describe(codec::Tag<StoredMessage>) {
  using R = StoredMessage;
  using codec::field;
  return codec::record("StoredMessage", field("id", &R::id), field("seq", &R::seq), field("created_at", &R::created_at),
                       field("chat_json", &R::chat_json), field("api_json", &R::api_json));
}

// One version of a conversation from `fork_seq` on. A version that is not shown keeps
// its messages, and the versions at later positions among them, in `tail`: the text
// of a ForkTail.
struct ForkRecord {
  std::int64_t fork_seq = 0;
  std::int32_t variant = 1;  // from 1
  bool active = false;       // the version shown now; one per position
  std::optional<std::string> tail;
  Timestamp created_at;
  friend bool operator==(const ForkRecord&, const ForkRecord&) = default;
};
constexpr auto describe(codec::Tag<ForkRecord>) {
  using R = ForkRecord;
  using codec::field;
  return codec::record("ForkRecord", field("fork_seq", &R::fork_seq), field("variant", &R::variant),
                       field("active", &R::active), field("tail", &R::tail), field("created_at", &R::created_at));
}

struct ForkTail {
  std::vector<StoredMessage> messages;
  std::vector<ForkRecord> forks;  // each may hold a tail of its own
  friend bool operator==(const ForkTail&, const ForkTail&) = default;
};
constexpr auto describe(codec::Tag<ForkTail>) {
  return codec::record("ForkTail", codec::field("messages", &ForkTail::messages),
                       codec::field("forks", &ForkTail::forks));
}

// One person's rating of one message.
struct FeedbackRecord {
  std::string message_id;
  std::string user_id;
  Feedback rating = Feedback::Up;
  Timestamp rated_at;
  friend bool operator==(const FeedbackRecord&, const FeedbackRecord&) = default;
};
constexpr auto describe(codec::Tag<FeedbackRecord>) {
  using R = FeedbackRecord;
  using codec::field;
  return codec::record("FeedbackRecord", field("message_id", &R::message_id), field("user_id", &R::user_id),
                       field("rating", &R::rating), field("rated_at", &R::rated_at));
}

// One entry of `private_conversations_withheld` in a person's data export made for
// someone else: the person's messages left out of one private conversation.
struct WithheldConversation {
  std::string conversation_id;
  std::uint64_t messages = 0;  // at least 1
  friend bool operator==(const WithheldConversation&, const WithheldConversation&) = default;
};
constexpr auto describe(codec::Tag<WithheldConversation>) {
  return codec::record("WithheldConversation", codec::field("conversation_id", &WithheldConversation::conversation_id),
                       codec::field("messages", &WithheldConversation::messages));
}

// --- messages read back -------------------------------------------------------------------

// Completes a message just read: a user message without author is the creator's (the
// conversation's `created_by`, else its user) and, without origin, gets the chat
// platform of the conversation's origin, or `api` for a service identity; an assistant
// message without author is the conversation's agent (`rux` when none) and acts for
// the creator. System messages and fields already set are left alone.
void fill_message_author(const ConversationRecord& conversation, ChatMessage& message);

// Fresh statistics from all stored rows of a conversation, in any order; a row whose
// chat text does not read only raises `through_seq`.
[[nodiscard]] ReplyStats reply_stats_from_rows(const ConversationRecord& conversation,
                                               const std::vector<StoredMessage>& rows);

// A message keeps its thinking only for the principal its turn acted for.
void keep_thinking_for_viewer(ChatMessage& message, const ActorRef& viewer);

// A person's data export: the messages whose chat text reads, in the given order. When
// the person asked for it themself (`self` is that person), the thinking rule applies
// with them as the viewer; otherwise no message keeps its thinking.
[[nodiscard]] std::vector<ChatMessage> export_chat_messages(const std::vector<StoredMessage>& messages,
                                                            const std::optional<ActorRef>& self);

// The latest replies shown with a conversation: only with reply statistics counting
// some. Of the 12 newest stored messages, newest first, the ones that read and are
// neither system notices nor deleted; at most `count` and never more than 3, oldest
// first.
inline constexpr std::size_t kLatestReplyWindow = 12;
inline constexpr std::size_t kLatestRepliesShown = 3;
[[nodiscard]] std::vector<ChatMessage> latest_replies(const ConversationRecord& conversation,
                                                      std::vector<StoredMessage> messages);

// The text blocks in the content of a message's model-API form: `block` itself when it
// is an object whose `type` is the text "text" (whatever else it holds), else none.
[[nodiscard]] const boost::json::value* text_block_test(const boost::json::value& block);

// The messages a branch at `position` copies: those at that seq or later, in list order.
[[nodiscard]] std::vector<StoredMessage> messages_from(const std::vector<StoredMessage>& messages,
                                                       std::int64_t position);

// --- versions of a conversation -----------------------------------------------------------
//
// A tail is JSON text inside the JSON of a fork record, which itself sits in a tail one
// level up: every level escapes the quotes and backslashes of the one inside it again,
// so the innermost text doubles in size with each level. Stored tails are therefore
// held to a nesting depth and a size; a branch operation that would go past either is
// refused instead of writing a body that grows without bound.
inline constexpr int kMaxForkTailDepth = 8;
inline constexpr std::size_t kMaxForkTailBytes = 8 * 1024 * 1024;

enum class ForkTailLimit { TooDeep, TooLarge };
[[nodiscard]] std::string_view fork_tail_limit_text(ForkTailLimit limit);

// The nesting depth of a tail: 1, plus the deepest tail among its version records.
// Reading stops past kMaxForkTailDepth (the answer is then above it); a nested tail
// that does not read counts as 1.
[[nodiscard]] int fork_tail_depth(const ForkTail& tail);

// The tail of the version shown now at `position`: the messages at that seq or later
// and the version records of later positions, written as a ForkTail, within the limits.
[[nodiscard]] std::expected<std::string, ForkTailLimit> shown_version_tail(
    const std::vector<StoredMessage>& messages, const std::vector<ForkRecord>& forks, std::int64_t position);

// A stored tail read back; a text over kMaxForkTailBytes is refused unread.
[[nodiscard]] RecordResult<ForkTail> read_fork_tail(std::string_view text);

// The version records to write when a new version is made at `position`: the version
// shown until now, inactive, holding `tail` (variant 1 made now when the position had no
// records; else the active record, keeping its variant and time), and the new active
// version, numbered one above the highest at the position.
[[nodiscard]] std::vector<ForkRecord> new_version_records(const std::vector<ForkRecord>& forks,
                                                          std::int64_t position, std::string tail, Timestamp now);

struct VersionSwitch {
  std::vector<ForkRecord> put;  // the shown version made inactive, and version N made active
  ForkTail restored;            // what takes the place of the messages and later versions
};
// Switching to version `variant` at `position`, whose tail must read. Fails with the
// reading failure, or "no such version" when the position has no such record.
[[nodiscard]] std::expected<VersionSwitch, std::string> switch_version(const std::vector<ForkRecord>& forks,
                                                                       std::int64_t position, std::int32_t variant,
                                                                       std::string shown_tail);

}  // namespace rux
