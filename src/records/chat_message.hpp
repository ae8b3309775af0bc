// ChatMessage: one message of a conversation as people see it (a person's message, an
// agent's reply with its tool calls, or a system notice), with every record inside it.
// Its stored form is the `chat_json` text of a stored message; its answer form is the
// same object with each key that has an API alias written twice (alias first).
//
// Unlike the store bodies, a chat message leaves out what it does not hold: optional
// fields without a value and empty lists are not written (the required `parts` always
// is, and a quote's `deleted` only when true). On reading, absent fields take none or
// an empty list, `null` reads as none where none is the default and fails elsewhere.
//
// Two members are tagged unions: a part (`type`: `text` or `tool_call`) and a tool
// call's view (`kind`: `page`, `ignored` or `diff`). The tag is written first and may
// stand anywhere among the keys on reading.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/json/value.hpp>

#include "base/record_codec.hpp"
#include "base/time.hpp"
#include "records/actor_ref.hpp"
#include "records/enums.hpp"

namespace rux {

enum class ChatRole { User, Assistant, System };
RUX_ENUM_SPELLINGS(ChatRole, "user", "assistant", "system")

enum class ToolCallStatus { Ok, Error };
RUX_ENUM_SPELLINGS(ToolCallStatus, "ok", "error")

enum class DiffLineKind { Context, Added, Removed };
RUX_ENUM_SPELLINGS(DiffLineKind, "context", "added", "removed")

// A person's rating of a message.
enum class Feedback { Up, Down };
RUX_ENUM_SPELLINGS(Feedback, "up", "down")

// Where a message was written.
enum class MessageSource { Web, Native, Api, Slack, Teams, Email };
RUX_ENUM_SPELLINGS(MessageSource, "web", "native", "api", "slack", "teams", "email")

enum class SystemNoticeKind { Invited, Joined, Left, Removed, Renamed, Shared, StartedFrom, AgentDisabled, AgentRemoved };
RUX_ENUM_SPELLINGS(SystemNoticeKind, "invited", "joined", "left", "removed", "renamed", "shared", "started_from",
                         "agent_disabled", "agent_removed")

// A space file attached to a message, named as it was when sent.
struct ChatAttachment {
  std::string file_id;
  std::string name;
  friend bool operator==(const ChatAttachment&, const ChatAttachment&) = default;
};
constexpr auto describe(codec::Tag<ChatAttachment>) {
  return codec::record("ChatAttachment", codec::field("file_id", &ChatAttachment::file_id),
                       codec::field("name", &ChatAttachment::name));
}

// A space file a tool call touched or a reply links to ("rux-file:<id>[@<version>]").
struct FileRef {
  std::string file_id;
  std::optional<std::int64_t> version;  // none: the current version, or a drive file
  std::string name;
  std::optional<std::string> path;          // from the top of the space
  std::optional<std::string> workspace_id;  // when not the conversation's space
  friend bool operator==(const FileRef&, const FileRef&) = default;
};
constexpr auto describe(codec::Tag<FileRef>) {
  using R = FileRef;
  using codec::field;
  return codec::record("FileRef", field("file_id", &R::file_id), field("version", &R::version).defaulted().omit_if_none(),
                       field("name", &R::name), field("path", &R::path).defaulted().omit_if_none(),
                       field("workspace_id", &R::workspace_id).defaulted().omit_if_none());
}

struct WebSource {
  std::string url;    // the final address, after redirects
  std::string title;  // empty when the page has none
  friend bool operator==(const WebSource&, const WebSource&) = default;
};
constexpr auto describe(codec::Tag<WebSource>) {
  return codec::record("WebSource", codec::field("url", &WebSource::url), codec::field("title", &WebSource::title));
}

struct DiffLine {
  DiffLineKind kind = DiffLineKind::Context;
  std::string text;  // without its line ending
  friend bool operator==(const DiffLine&, const DiffLine&) = default;
};
constexpr auto describe(codec::Tag<DiffLine>) {
  return codec::record("DiffLine", codec::field("kind", &DiffLine::kind), codec::field("text", &DiffLine::text));
}

struct DiffHunk {
  std::uint32_t old_start = 0;  // from 1
  std::uint32_t old_lines = 0;
  std::uint32_t new_start = 0;  // from 1
  std::uint32_t new_lines = 0;
  std::vector<DiffLine> lines;
  friend bool operator==(const DiffHunk&, const DiffHunk&) = default;
};
constexpr auto describe(codec::Tag<DiffHunk>) {
  using R = DiffHunk;
  using codec::field;
  return codec::record("DiffHunk", field("old_start", &R::old_start), field("old_lines", &R::old_lines),
                       field("new_start", &R::new_start), field("new_lines", &R::new_lines), field("lines", &R::lines));
}

// --- the view of a tool call's result (tag `kind`) ---------------------------------------

// A `[[ui]]` page of the tool's own app, run under the call.
struct PageView {
  static constexpr std::string_view kTag = "page";
  std::string app_id;
  std::string ui;  // the <name> of ui://<app>/<name>
  std::string source_workspace_id;
  std::string version_id;
  std::string instance_id;
  boost::json::value result;  // the tool's result as the page receives it
  friend bool operator==(const PageView&, const PageView&) = default;
};
constexpr auto describe(codec::Tag<PageView>) {
  using R = PageView;
  using codec::field;
  return codec::record("PageView", field("app_id", &R::app_id), field("ui", &R::ui),
                       field("source_workspace_id", &R::source_workspace_id), field("version_id", &R::version_id),
                       field("instance_id", &R::instance_id), field("result", &R::result));
}

// A resource the tool's app does not declare: nothing is shown.
struct IgnoredView {
  static constexpr std::string_view kTag = "ignored";
  std::string uri;
  friend bool operator==(const IgnoredView&, const IgnoredView&) = default;
};
constexpr auto describe(codec::Tag<IgnoredView>) {
  return codec::record("IgnoredView", codec::field("uri", &IgnoredView::uri));
}

// What a file edit changed.
struct DiffView {
  static constexpr std::string_view kTag = "diff";
  std::string path;
  bool created = false;
  std::vector<DiffHunk> hunks;
  std::uint32_t omitted_lines = 0;  // diff lines left out past the view's limit
  friend bool operator==(const DiffView&, const DiffView&) = default;
};
constexpr auto describe(codec::Tag<DiffView>) {
  using R = DiffView;
  using codec::field;
  return codec::record("DiffView", field("path", &R::path), field("created", &R::created), field("hunks", &R::hunks),
                       field("omitted_lines", &R::omitted_lines));
}

using ToolView = std::variant<PageView, IgnoredView, DiffView>;

// --- the parts of a message (tag `type`) ---------------------------------------------------

struct TextPart {
  static constexpr std::string_view kTag = "text";
  std::string text;  // Markdown with mention and rux-file: links
  friend bool operator==(const TextPart&, const TextPart&) = default;
};
constexpr auto describe(codec::Tag<TextPart>) { return codec::record("Text", codec::field("text", &TextPart::text)); }

struct ToolCallPart {
  static constexpr std::string_view kTag = "tool_call";
  std::string id;  // the model's tool-use id
  std::string name;
  boost::json::value input;
  ToolCallStatus status = ToolCallStatus::Ok;
  std::optional<std::string> summary;
  std::vector<FileRef> files;
  std::optional<ToolView> view;
  std::vector<WebSource> sources;
  std::optional<std::uint64_t> duration_ms;
  friend bool operator==(const ToolCallPart&, const ToolCallPart&) = default;
};
constexpr auto describe(codec::Tag<ToolCallPart>) {
  using R = ToolCallPart;
  using codec::field;
  return codec::record("ToolCall", field("id", &R::id), field("name", &R::name), field("input", &R::input),
                       field("status", &R::status), field("summary", &R::summary).defaulted().omit_if_none(),
                       field("files", &R::files).defaulted().omit_if_empty(),
                       field("view", &R::view).defaulted().omit_if_none(),
                       field("sources", &R::sources).defaulted().omit_if_empty(),
                       field("duration_ms", &R::duration_ms).defaulted().omit_if_none());
}

using ChatPart = std::variant<TextPart, ToolCallPart>;

namespace codec {
template <>
struct Codec<ToolView> {
  static bool read(Reader& r, ToolView& out);
  static void write(std::string& out, const ToolView& v);
  static void write_sorted(std::string& out, const ToolView& v);
};
template <>
struct Codec<ChatPart> {
  static bool read(Reader& r, ChatPart& out);
  static void write(std::string& out, const ChatPart& v);
  static void write_sorted(std::string& out, const ChatPart& v);
};
}  // namespace codec

// --- the smaller records ---------------------------------------------------------------------

// Which of the edited or regenerated tails this is, and how many there are.
struct MessageBranch {
  std::uint32_t index = 1;  // from 1
  std::uint32_t count = 1;
  friend bool operator==(const MessageBranch&, const MessageBranch&) = default;
};
constexpr auto describe(codec::Tag<MessageBranch>) {
  return codec::record("MessageBranch", codec::field("index", &MessageBranch::index),
                       codec::field("count", &MessageBranch::count));
}

// The earlier message a reply quotes. Only `message_id` is stored; the rest is filled
// from the quoted message whenever the reply is read.
struct MessageQuote {
  std::string message_id;
  std::optional<ActorRef> author;
  std::optional<std::string> author_name;
  std::optional<Timestamp> created_at;
  std::optional<std::string> excerpt;
  bool deleted = false;
  friend bool operator==(const MessageQuote&, const MessageQuote&) = default;
};
constexpr auto describe(codec::Tag<MessageQuote>) {
  using R = MessageQuote;
  using codec::field;
  return codec::record("MessageQuote", field("message_id", &R::message_id),
                       field("author", &R::author).defaulted().omit_if_none(),
                       field("author_name", &R::author_name).defaulted().omit_if_none(),
                       field("created_at", &R::created_at).defaulted().omit_if_none(),
                       field("excerpt", &R::excerpt).defaulted().omit_if_none(),
                       field("deleted", &R::deleted).defaulted().omit_if_false());
}

struct MessageOrigin {
  MessageSource source = MessageSource::Web;
  std::optional<std::string> platform_message_id;  // the Slack or Teams message it was posted as
  friend bool operator==(const MessageOrigin&, const MessageOrigin&) = default;
};
constexpr auto describe(codec::Tag<MessageOrigin>) {
  return codec::record("MessageOrigin", codec::field("source", &MessageOrigin::source),
                       codec::field("platform_message_id", &MessageOrigin::platform_message_id).defaulted().omit_if_none());
}

// A system message's content; the client words it in the reader's language.
struct SystemNotice {
  SystemNoticeKind kind = SystemNoticeKind::Joined;
  std::optional<ActorRef> actor;
  std::vector<std::string> participants;  // participant keys
  std::optional<std::string> title;            // renamed
  std::optional<std::string> conversation_id;  // started_from
  std::optional<std::string> channel_id;       // shared
  friend bool operator==(const SystemNotice&, const SystemNotice&) = default;
};
constexpr auto describe(codec::Tag<SystemNotice>) {
  using R = SystemNotice;
  using codec::field;
  return codec::record("SystemNotice", field("kind", &R::kind), field("actor", &R::actor).defaulted().omit_if_none(),
                       field("participants", &R::participants).defaulted().omit_if_empty(),
                       field("title", &R::title).defaulted().omit_if_none(),
                       field("conversation_id", &R::conversation_id).defaulted().omit_if_none(),
                       field("channel_id", &R::channel_id).defaulted().omit_if_none());
}

struct ReactionSummary {
  std::string emoji;
  std::vector<std::string> participants;  // participant keys, in the order they reacted
  friend bool operator==(const ReactionSummary&, const ReactionSummary&) = default;
};
constexpr auto describe(codec::Tag<ReactionSummary>) {
  return codec::record("ReactionSummary", codec::field("emoji", &ReactionSummary::emoji),
                       codec::field("participants", &ReactionSummary::participants));
}

// A summary of the model's reasoning; it may quote what only the person the turn acted
// for may read.
struct ChatThinking {
  std::string text;
  std::uint32_t before_part = 0;  // before parts[before_part]; the part count puts it last
  std::optional<std::uint64_t> duration_ms;
  friend bool operator==(const ChatThinking&, const ChatThinking&) = default;
};
constexpr auto describe(codec::Tag<ChatThinking>) {
  using R = ChatThinking;
  using codec::field;
  return codec::record("ChatThinking", field("text", &R::text), field("before_part", &R::before_part),
                       field("duration_ms", &R::duration_ms).defaulted().omit_if_none());
}

// The alias of an answer key (`workspace_id` gives `space_id`), or none.
using AnswerKeyAlias = std::optional<std::string_view> (*)(std::string_view key);

struct ChatMessage {
  std::string id;
  ChatRole role = ChatRole::User;
  std::vector<ChatPart> parts;
  Timestamp created_at;
  std::optional<std::string> model;
  std::vector<ChatAttachment> attachments;
  std::optional<MessageBranch> branch;  // set for the reader, never stored
  std::optional<Feedback> feedback;     // the reader's own rating, never stored
  std::vector<FileRef> file_links;
  std::optional<ActorRef> author;
  std::optional<ActorRef> acting_for;
  std::optional<std::string> in_reply_to;
  std::optional<MessageQuote> quote;
  std::vector<std::string> mentions;  // participant keys, as the server checked them
  std::optional<Timestamp> edited_at;
  std::optional<Timestamp> deleted_at;  // a deleted message stays in place as a tombstone
  std::optional<MessageOrigin> origin;
  std::optional<SystemNotice> notice;
  std::vector<ReactionSummary> reactions;  // set for the reader, never stored
  std::optional<ActorRef> stopped_by;
  std::optional<std::string> ask_id;
  std::vector<ChatThinking> thinking;
  std::optional<std::string> read_through;
  std::optional<std::string> author_name;  // a platform user's name on Slack or Teams

  // The stored text: one object, white space around it allowed.
  [[nodiscard]] static RecordResult<ChatMessage> deserialize(std::string_view text);
  [[nodiscard]] std::string serialize() const;
  // The answer form: the stored object with every record key that has an alias written
  // under the alias first, then under its own name. Keys inside a tool call's `input`
  // and a page's `result` are the tool's own and stay as they are.
  [[nodiscard]] boost::json::value serialize_response(AnswerKeyAlias alias) const;

  friend bool operator==(const ChatMessage&, const ChatMessage&) = default;
};

// `value` with every object rebuilt so that the alias of a key stands just before the
// key. The values of `input` and `result` are free JSON (a tool's own) and are copied
// untouched.
[[nodiscard]] boost::json::value with_answer_aliases(const boost::json::value& value, AnswerKeyAlias alias);

constexpr auto describe(codec::Tag<ChatMessage>) {
  using R = ChatMessage;
  using codec::field;
  return codec::record(
      "ChatMessage", field("id", &R::id), field("role", &R::role), field("parts", &R::parts),
      field("created_at", &R::created_at), field("model", &R::model).defaulted().omit_if_none(),
      field("attachments", &R::attachments).defaulted().omit_if_empty(),
      field("branch", &R::branch).defaulted().omit_if_none(), field("feedback", &R::feedback).defaulted().omit_if_none(),
      field("file_links", &R::file_links).defaulted().omit_if_empty(),
      field("author", &R::author).defaulted().omit_if_none(),
      field("acting_for", &R::acting_for).defaulted().omit_if_none(),
      field("in_reply_to", &R::in_reply_to).defaulted().omit_if_none(),
      field("quote", &R::quote).defaulted().omit_if_none(), field("mentions", &R::mentions).defaulted().omit_if_empty(),
      field("edited_at", &R::edited_at).defaulted().omit_if_none(),
      field("deleted_at", &R::deleted_at).defaulted().omit_if_none(),
      field("origin", &R::origin).defaulted().omit_if_none(), field("notice", &R::notice).defaulted().omit_if_none(),
      field("reactions", &R::reactions).defaulted().omit_if_empty(),
      field("stopped_by", &R::stopped_by).defaulted().omit_if_none(),
      field("ask_id", &R::ask_id).defaulted().omit_if_none(), field("thinking", &R::thinking).defaulted().omit_if_empty(),
      field("read_through", &R::read_through).defaulted().omit_if_none(),
      field("author_name", &R::author_name).defaulted().omit_if_none());
}

}  // namespace rux
