// The payloads of the job kinds the desktop runs, and of the two chat kinds it only
// writes (their workers run elsewhere).
//
// A payload is the JSON value in a job's `payload`. Written: an object with every field
// in order, `null` for no value (the turn's `context` leaves absent fields out). Read
// (decode_payload): an object by key, unknown keys ignored, a missing required field
// an error naming it, missing or `null` optional fields absent; or an array read by
// position, which may stop after the required fields. The decoder's error text is what
// a failed attempt reports as `invalid_payload`.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "base/record_codec.hpp"
#include "base/time.hpp"
#include "records/enums.hpp"

namespace rux::jobs {

// The turn's acting context; both parts left out of the JSON when absent.
struct TurnContext {
  std::optional<std::string> organisation_id;
  std::optional<std::string> user_id;
  friend bool operator==(const TurnContext&, const TurnContext&) = default;
};
constexpr auto describe(codec::Tag<TurnContext>) {
  using codec::field;
  return codec::record("TurnContext",
                       field("organisation_id", &TurnContext::organisation_id).defaulted().omit_if_none(),
                       field("user_id", &TurnContext::user_id).defaulted().omit_if_none());
}

// The flow trigger, run and step that started a turn.
struct TriggerRef {
  std::string trigger_id;
  Timestamp fired_at;
  std::string run_id;
  std::string step_id;
  friend bool operator==(const TriggerRef&, const TriggerRef&) = default;
};
constexpr auto describe(codec::Tag<TriggerRef>) {
  using codec::field;
  return codec::record("TriggerRef", field("trigger_id", &TriggerRef::trigger_id),
                       field("fired_at", &TriggerRef::fired_at), field("run_id", &TriggerRef::run_id),
                       field("step_id", &TriggerRef::step_id));
}

// agent.turn
struct AgentTurnPayload {
  std::string organisation_id;
  std::string user_id;
  std::string conversation_id;
  std::string model;
  TurnContext context;
  MemberType principal_type = MemberType::User;  // "user" or "service_identity"
  std::optional<std::string> api_key_id;
  std::optional<TriggerRef> trigger;
  bool shared_sources_only = false;
  std::optional<std::string> agent_id;
  std::optional<std::string> in_reply_to;
  std::optional<std::string> resume_ask_id;
  friend bool operator==(const AgentTurnPayload&, const AgentTurnPayload&) = default;
};
constexpr auto describe(codec::Tag<AgentTurnPayload>) {
  using P = AgentTurnPayload;
  using codec::field;
  return codec::record("AgentTurnPayload", field("organisation_id", &P::organisation_id),
                       field("user_id", &P::user_id), field("conversation_id", &P::conversation_id),
                       field("model", &P::model), field("context", &P::context).defaulted(),
                       field("principal_type", &P::principal_type).defaulted(),
                       field("api_key_id", &P::api_key_id).defaulted(), field("trigger", &P::trigger).defaulted(),
                       field("shared_sources_only", &P::shared_sources_only).defaulted(),
                       field("agent_id", &P::agent_id).defaulted(),
                       field("in_reply_to", &P::in_reply_to).defaulted(),
                       field("resume_ask_id", &P::resume_ask_id).defaulted());
}

// conversation.queue_advance; enqueued under a key beginning "queue-advance:".
struct QueueAdvancePayload {
  std::string organisation_id;
  std::string conversation_id;
  std::string run_id;
  std::optional<QueuePauseReason> failure;  // how the run ended when it didn't succeed
  friend bool operator==(const QueueAdvancePayload&, const QueueAdvancePayload&) = default;
};
constexpr auto describe(codec::Tag<QueueAdvancePayload>) {
  using P = QueueAdvancePayload;
  using codec::field;
  return codec::record("QueueAdvancePayload", field("organisation_id", &P::organisation_id),
                       field("conversation_id", &P::conversation_id), field("run_id", &P::run_id),
                       field("failure", &P::failure).defaulted());
}

// gdpr.export
struct ExportPayload {
  std::string organisation_id;
  std::string export_id;
  friend bool operator==(const ExportPayload&, const ExportPayload&) = default;
};
constexpr auto describe(codec::Tag<ExportPayload>) {
  using codec::field;
  return codec::record("ExportPayload", field("organisation_id", &ExportPayload::organisation_id),
                       field("export_id", &ExportPayload::export_id));
}

// file.purge
struct PurgePayload {
  std::string organisation_id;
  std::string workspace_id;
  std::optional<std::string> entry_id;
  friend bool operator==(const PurgePayload&, const PurgePayload&) = default;
};
constexpr auto describe(codec::Tag<PurgePayload>) {
  using codec::field;
  return codec::record("PurgePayload", field("organisation_id", &PurgePayload::organisation_id),
                       field("workspace_id", &PurgePayload::workspace_id),
                       field("entry_id", &PurgePayload::entry_id).defaulted());
}

// search.extract
struct SearchExtract {
  std::string organisation_id;
  std::string workspace_id;
  std::string file_id;
  std::string version_id;
  friend bool operator==(const SearchExtract&, const SearchExtract&) = default;
};
constexpr auto describe(codec::Tag<SearchExtract>) {
  using codec::field;
  return codec::record("SearchExtract", field("organisation_id", &SearchExtract::organisation_id),
                       field("workspace_id", &SearchExtract::workspace_id),
                       field("file_id", &SearchExtract::file_id), field("version_id", &SearchExtract::version_id));
}

// The chat platform place a reply or notice goes to.
struct ChatTarget {
  ChatPlatform platform = ChatPlatform::Slack;
  std::string installation_id;
  std::string platform_workspace_id;
  std::string channel_id;
  std::optional<std::string> thread_root;
  std::optional<std::string> teams_service_url;
  friend bool operator==(const ChatTarget&, const ChatTarget&) = default;
};
constexpr auto describe(codec::Tag<ChatTarget>) {
  using T = ChatTarget;
  using codec::field;
  return codec::record("ChatTarget", field("platform", &T::platform), field("installation_id", &T::installation_id),
                       field("platform_workspace_id", &T::platform_workspace_id),
                       field("channel_id", &T::channel_id), field("thread_root", &T::thread_root),
                       field("teams_service_url", &T::teams_service_url));
}

// chat.relay, enqueued instead of agent.turn for a conversation relayed to a chat
// platform, under a key beginning "chat-relay:".
struct ChatRelayPayload {
  std::string organisation_id;
  std::string workspace_id;
  std::string conversation_id;
  std::string run_id;
  std::string turn_job_id;
  std::string user_id;
  ChatTarget target;
  std::optional<std::string> placeholder_message_id;
  std::optional<std::string> locale;
  friend bool operator==(const ChatRelayPayload&, const ChatRelayPayload&) = default;
};
constexpr auto describe(codec::Tag<ChatRelayPayload>) {
  using P = ChatRelayPayload;
  using codec::field;
  return codec::record("ChatRelayPayload", field("organisation_id", &P::organisation_id),
                       field("workspace_id", &P::workspace_id), field("conversation_id", &P::conversation_id),
                       field("run_id", &P::run_id), field("turn_job_id", &P::turn_job_id),
                       field("user_id", &P::user_id), field("target", &P::target),
                       field("placeholder_message_id", &P::placeholder_message_id), field("locale", &P::locale));
}

// The notices the chat bot posts, each a `kind` and the keys of that kind.
enum class ChatNoticeKind {
  LinkRequired,
  BindRequest,
  Linked,
  Unlinked,
  NotMember,
  Deactivated,
  PlanRequired,
  NotInstalled,
  UnboundChannel,
  ChannelBound,
  ChannelUnbound,
  NotThreadOwner,
  RunInProgress,
  OnlyOwnerCanConfirm,
  ChannelFilesUnsupported,
  FileRejected,
  ChooseWorkspace,
  NoWorkspace,
  Welcome,
  HowToBind,
  Error,
  Notification,
  Digest,
};
RUX_ENUM_SPELLINGS(ChatNoticeKind, "link_required", "bind_request", "linked", "unlinked", "not_member",
                   "deactivated", "plan_required", "not_installed", "unbound_channel", "channel_bound",
                   "channel_unbound", "not_thread_owner", "run_in_progress", "only_owner_can_confirm",
                   "channel_files_unsupported", "file_rejected", "choose_workspace", "no_workspace", "welcome",
                   "how_to_bind", "error", "notification", "digest")

struct ChatAgentOption {
  std::string id;
  std::string name;
  friend bool operator==(const ChatAgentOption&, const ChatAgentOption&) = default;
};
struct ChatWorkspaceOption {
  std::string workspace_id;
  std::string name;
  std::vector<ChatAgentOption> agents;
  friend bool operator==(const ChatWorkspaceOption&, const ChatWorkspaceOption&) = default;
};

// One notice: its kind, and the values its kind writes (the others are not looked at).
struct ChatNotice {
  ChatNoticeKind kind = ChatNoticeKind::Welcome;
  std::string url;                  // link_required, bind_request, notification, digest
  Timestamp expires_at;             // link_required, bind_request
  std::string rux_user_name;        // linked
  std::string workspace_name;       // not_member, channel_bound, notification
  std::string owner_name;           // only_owner_can_confirm
  std::string name;                 // file_rejected
  std::string reason;               // file_rejected
  std::vector<ChatWorkspaceOption> options;  // choose_workspace
  std::string code;                 // error
  std::string notification_kind;    // notification
  std::optional<std::string> workflow_name;  // notification
  std::optional<std::string> failure_code;   // notification
  std::int64_t count = 0;           // notification
  std::int64_t unread_count = 0;    // digest
};

// chat.post: a notice the chat bot posts into a platform channel.
struct ChatPostPayload {
  std::string organisation_id;
  ChatTarget target;
  std::optional<std::string> private_to;  // the platform user the notice is shown to alone
  ChatNotice notice;
  std::optional<std::string> update_message_id;  // a posted message to replace
  std::optional<std::string> locale;
};

// The written forms.
[[nodiscard]] boost::json::value payload_value(const AgentTurnPayload& payload);
[[nodiscard]] boost::json::value payload_value(const QueueAdvancePayload& payload);
[[nodiscard]] boost::json::value payload_value(const ExportPayload& payload);
[[nodiscard]] boost::json::value payload_value(const PurgePayload& payload);
[[nodiscard]] boost::json::value payload_value(const SearchExtract& payload);
[[nodiscard]] boost::json::value payload_value(const ChatRelayPayload& payload);
[[nodiscard]] boost::json::value payload_value(const ChatPostPayload& payload);

// Reads one of the five desktop payloads from a job's payload value, or the decoder's
// description of what is wrong.
template <class P>
[[nodiscard]] std::expected<P, std::string> decode_payload(const boost::json::value& payload);

// The model of a turn: a requested name that is exactly "rux" (the assistant's own
// name) asks for no particular model; another requested name stands; with no request
// the configured default applies.
[[nodiscard]] std::string turn_model(const std::optional<std::string>& requested, std::string_view configured_default);

}  // namespace rux::jobs
