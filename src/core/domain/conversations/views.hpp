// The views the conversation endpoints answer with: a conversation (`Conversation`),
// its detail with the active line's messages (`ConversationDetail`), its queue
// (`QueueState` of `QueuedMessage`s), a message in short form (`ReplyPreview`) and where
// a mirrored thread also lives (`ConversationMirror`).
//
// Each view is a described record whose field table is its key order; optional keys
// are left out, never written as null. The answer writers below take the API's key
// aliasing as a function (it lives with the HTTP layer): a key holding `workspace` is
// written twice, first as `space…`, then as itself. Only `workspace_id` of a
// conversation has an alias here. Message JSON comes from ChatMessage's answer form,
// whose tool inputs and page results keep their own keys untouched.
//
// `conversation_view` builds a view from the stored record alone; the fields from
// `kind` to `can_post` are the caller's and come from `conversation_view_for`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "base/app_error.hpp"
#include "base/record_codec.hpp"
#include "base/time.hpp"
#include "records/chat_message.hpp"
#include "records/chat_queue_records.hpp"
#include "records/conversation_records.hpp"
#include "records/people_records.hpp"

namespace rux {

struct AppState;
struct Principal;
struct ConversationPeople;

enum class ConversationVisibility { Private, Workspace, Channel };
RUX_ENUM_SPELLINGS(ConversationVisibility, "private", "workspace", "channel")

// What the interface calls a conversation ("shared" is a thread not yet in a channel).
using ConversationKind = MemberEntryKind;

// Which messages an agent answers in a conversation.
enum class AnswerMode { EveryMessage, Mentions };
RUX_ENUM_SPELLINGS(AnswerMode, "every_message", "mentions")

// What the latest agent turn of a conversation is doing for the caller.
enum class AgentRunState { Working, Done, Failed };
RUX_ENUM_SPELLINGS(AgentRunState, "working", "done", "failed")

// A message in short form in a channel's feed.
struct ReplyPreview {
  std::string message_id;
  std::optional<ActorRef> author;
  std::optional<std::string> author_name;
  std::optional<Platform> author_platform;
  Timestamp created_at;
  std::string excerpt;  // one line of plain text, up to 280 characters
  std::string text;     // the Markdown as written, up to 4000 characters
  bool text_cut = false;
  std::vector<std::string> mentions;
  friend bool operator==(const ReplyPreview&, const ReplyPreview&) = default;
};
constexpr auto describe(codec::Tag<ReplyPreview>) {
  using R = ReplyPreview;
  using codec::field;
  return codec::record("ReplyPreview", field("message_id", &R::message_id),
                       field("author", &R::author).defaulted().omit_if_none(),
                       field("author_name", &R::author_name).defaulted().omit_if_none(),
                       field("author_platform", &R::author_platform).defaulted().omit_if_none(),
                       field("created_at", &R::created_at), field("excerpt", &R::excerpt), field("text", &R::text),
                       field("text_cut", &R::text_cut).defaulted().omit_if_false(),
                       field("mentions", &R::mentions).defaulted().omit_if_empty());
}

// A channel thread mirrored to a chat platform.
struct ConversationMirror {
  Platform platform = Platform::Slack;
  std::optional<std::string> channel_name;  // without '#'
  std::uint64_t hidden_external_messages = 0;
  friend bool operator==(const ConversationMirror&, const ConversationMirror&) = default;
};
constexpr auto describe(codec::Tag<ConversationMirror>) {
  using R = ConversationMirror;
  using codec::field;
  return codec::record("ConversationMirror", field("platform", &R::platform),
                       field("channel_name", &R::channel_name).defaulted().omit_if_none(),
                       field("hidden_external_messages", &R::hidden_external_messages));
}

// `Conversation`: the view of one conversation.
struct ConversationView {
  std::string id;
  std::string workspace_id;  // empty when the conversation is in no space
  ConversationVisibility visibility = ConversationVisibility::Private;
  std::string title;
  std::optional<std::string> agent_id;
  std::optional<ChatOrigin> chat_origin;
  std::optional<std::string> channel_id;
  bool pinned = false;
  Timestamp created_at;
  Timestamp updated_at;
  // The caller's fields, set while conversations with people are on.
  std::optional<ConversationKind> kind;
  std::optional<std::string> peer_key;
  std::optional<std::vector<std::string>> participant_keys;
  std::optional<AnswerMode> answer_mode;
  std::optional<ConversationStatus> status;
  std::optional<std::string> assignee;
  std::optional<ActorRef> created_by;
  std::optional<Timestamp> last_message_at;
  std::optional<NotifyLevel> notify;
  std::optional<std::int64_t> last_read;
  std::optional<std::int64_t> unread_count;
  std::optional<bool> mentioned;
  std::optional<Timestamp> archived_at;
  std::optional<bool> can_post;
  // From the record's reply statistics.
  std::optional<std::int64_t> reply_count;
  std::optional<Timestamp> last_reply_at;
  std::optional<ActorRef> last_reply_by;
  std::optional<AgentRunState> run_state;
  // Only in a channel's thread list.
  std::optional<std::vector<ReplyPreview>> latest_replies;
  std::optional<ReplyPreview> post;
  friend bool operator==(const ConversationView&, const ConversationView&) = default;
};
constexpr auto describe(codec::Tag<ConversationView>) {
  using R = ConversationView;
  using codec::field;
  return codec::record(
      "Conversation", field("id", &R::id), field("workspace_id", &R::workspace_id),
      field("visibility", &R::visibility), field("title", &R::title),
      field("agent_id", &R::agent_id).defaulted().omit_if_none(),
      field("chat_origin", &R::chat_origin).defaulted().omit_if_none(),
      field("channel_id", &R::channel_id).defaulted().omit_if_none(), field("pinned", &R::pinned),
      field("created_at", &R::created_at), field("updated_at", &R::updated_at),
      field("kind", &R::kind).defaulted().omit_if_none(), field("peer_key", &R::peer_key).defaulted().omit_if_none(),
      field("participant_keys", &R::participant_keys).defaulted().omit_if_none(),
      field("answer_mode", &R::answer_mode).defaulted().omit_if_none(),
      field("status", &R::status).defaulted().omit_if_none(), field("assignee", &R::assignee).defaulted().omit_if_none(),
      field("created_by", &R::created_by).defaulted().omit_if_none(),
      field("last_message_at", &R::last_message_at).defaulted().omit_if_none(),
      field("notify", &R::notify).defaulted().omit_if_none(), field("last_read", &R::last_read).defaulted().omit_if_none(),
      field("unread_count", &R::unread_count).defaulted().omit_if_none(),
      field("mentioned", &R::mentioned).defaulted().omit_if_none(),
      field("archived_at", &R::archived_at).defaulted().omit_if_none(),
      field("can_post", &R::can_post).defaulted().omit_if_none(),
      field("reply_count", &R::reply_count).defaulted().omit_if_none(),
      field("last_reply_at", &R::last_reply_at).defaulted().omit_if_none(),
      field("last_reply_by", &R::last_reply_by).defaulted().omit_if_none(),
      field("run_state", &R::run_state).defaulted().omit_if_none(),
      field("latest_replies", &R::latest_replies).defaulted().omit_if_none(),
      field("post", &R::post).defaulted().omit_if_none());
}

// `QueueState`: the messages waiting for the current reply, in the order they start.
struct QueueStateView {
  std::vector<QueuedMessage> items;
  bool paused = false;  // exactly when a reason is set
  std::optional<QueuePauseReason> paused_reason;
  friend bool operator==(const QueueStateView&, const QueueStateView&) = default;
};
constexpr auto describe(codec::Tag<QueueStateView>) {
  using R = QueueStateView;
  using codec::field;
  return codec::record("QueueState", field("items", &R::items), field("paused", &R::paused),
                       field("paused_reason", &R::paused_reason).defaulted().omit_if_none());
}

// `ConversationDetail`: a conversation with the messages of its active line.
struct ConversationDetail {
  ConversationView conversation;
  std::vector<ChatMessage> messages;  // in seq order
  std::optional<std::string> active_run_id;
  QueueStateView queue;
  std::optional<std::uint64_t> stream_seq;  // only while conversations with people are on
  std::optional<ConversationMirror> mirror;
};

// --- building the views ------------------------------------------------------------------

// The view of a stored conversation without the caller's participation.
[[nodiscard]] ConversationView conversation_view(const ConversationRecord& record);

// The view for the caller with their participation, from the people the read check
// gave; `run_state` is left for the run-state fill.
[[nodiscard]] ConversationView conversation_view_for(const Principal& caller, const ConversationRecord& record,
                                                     const ConversationPeople& people);

// The queue view of stored waiting entries and a pause reason.
[[nodiscard]] QueueStateView queue_state_view(const std::vector<QueuedMessageRecord>& entries,
                                              std::optional<QueuePauseReason> paused);

// Blocking: one store read. The queue of a conversation.
[[nodiscard]] Result<QueueStateView> load_queue(const AppState& state, std::string_view organisation_id,
                                                std::string_view conversation_id);

// --- the answer writers ----------------------------------------------------------------

// Each writer gives the object with its keys in the order of its table, each alias just
// before its key; the answer text sorts them.
[[nodiscard]] boost::json::value conversation_json(const ConversationView& view, AnswerKeyAlias alias);
[[nodiscard]] boost::json::value queue_state_json(const QueueStateView& queue, AnswerKeyAlias alias);
[[nodiscard]] boost::json::value queued_message_json(const QueuedMessage& message, AnswerKeyAlias alias);
[[nodiscard]] boost::json::value reply_preview_json(const ReplyPreview& preview, AnswerKeyAlias alias);
[[nodiscard]] boost::json::value conversation_mirror_json(const ConversationMirror& mirror, AnswerKeyAlias alias);
[[nodiscard]] boost::json::value conversation_detail_json(const ConversationDetail& detail, AnswerKeyAlias alias);

}  // namespace rux
