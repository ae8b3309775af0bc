// The payloads of a run's reply stream: its start, text, progress notes, tool calls and
// results, live tool output, the sandbox's state, the apps the conversation started,
// what the sandbox saved or holds for confirmation, the final message and the error;
// with the views they embed (file checks, app instances, saved and pending sandbox
// changes), which other answers reuse.
//
// Every payload is a described record whose field table is its key order. The writers
// go through the API's key aliasing (a key holding `workspace` is written first as
// `space…`); enum words are never aliased, and the free JSON of a tool call's `input`,
// a page's `result` and a progress event's `data` keeps its own keys. A stream frame
// carries only the `data` of an event.
//
// A turn sends these events as it runs; its event pump logs each one's name and data,
// written here, so the run's event log holds exactly what a stream frame carries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <boost/json/value.hpp>

#include "base/record_codec.hpp"
#include "base/time.hpp"
#include "records/app_tokens.hpp"
#include "records/ask_records.hpp"
#include "records/chat_message.hpp"

namespace rux {

// What a client should fetch again after a tool call changed it.
enum class InvalidatedResource { Workspaces, Members, Entries, Files, Trash, Storage, Conversations, Records };
RUX_ENUM_SPELLINGS(InvalidatedResource, "workspaces", "members", "entries", "files", "trash", "storage",
                   "conversations", "records")

enum class SandboxState { Starting, Ready, Stopping, Stopped, Unavailable };
RUX_ENUM_SPELLINGS(SandboxState, "starting", "ready", "stopping", "stopped", "unavailable")

enum class SandboxChange { Created, Modified, Moved };
RUX_ENUM_SPELLINGS(SandboxChange, "created", "modified", "moved")

// The kinds of space files that have checks.
enum class FileKind { Workflow, Connections, AppManifest, Dashboard, Collection, Board };
RUX_ENUM_SPELLINGS(FileKind, "workflow", "connections", "app_manifest", "dashboard", "collection", "board")

enum class Severity { Error, Warning };
RUX_ENUM_SPELLINGS(Severity, "error", "warning")

enum class AppInstanceState { Starting, Running, Stopping, Stopped };
RUX_ENUM_SPELLINGS(AppInstanceState, "starting", "running", "stopping", "stopped")

enum class AppInstanceOwner { Session, Workspace };
RUX_ENUM_SPELLINGS(AppInstanceOwner, "session", "workspace")

enum class AppFrontend { None, Page, Port, Terminal, Builtin };
RUX_ENUM_SPELLINGS(AppFrontend, "none", "page", "port", "terminal", "builtin")

enum class AppProcessState { Starting, Ready, Running, Exited, Failed };
RUX_ENUM_SPELLINGS(AppProcessState, "starting", "ready", "running", "exited", "failed")

// --- file checks ---------------------------------------------------------------------------

struct HelpReference {
  std::string page;
  std::optional<std::string> section;
  friend bool operator==(const HelpReference&, const HelpReference&) = default;
};
constexpr auto describe(codec::Tag<HelpReference>) {
  return codec::record("HelpReference", codec::field("page", &HelpReference::page),
                       codec::field("section", &HelpReference::section).defaulted().omit_if_none());
}

struct FileProblem {
  std::optional<std::uint32_t> line;
  std::optional<std::uint32_t> column;
  std::string path;
  Severity severity = Severity::Error;
  std::string code;
  std::string message;
  std::optional<std::string> hint;
  std::optional<HelpReference> reference;
  friend bool operator==(const FileProblem&, const FileProblem&) = default;
};
constexpr auto describe(codec::Tag<FileProblem>) {
  using R = FileProblem;
  using codec::field;
  return codec::record("FileProblem", field("line", &R::line).defaulted().omit_if_none(),
                       field("column", &R::column).defaulted().omit_if_none(), field("path", &R::path),
                       field("severity", &R::severity), field("code", &R::code), field("message", &R::message),
                       field("hint", &R::hint).defaulted().omit_if_none(),
                       field("reference", &R::reference).defaulted().omit_if_none());
}

// The problems of a file whose kind has checks, as saved.
struct FileCheck {
  FileKind kind = FileKind::Workflow;
  bool valid = true;
  std::vector<FileProblem> problems;
  std::optional<std::string> file_id;
  std::optional<std::string> version_id;
  HelpReference reference;
  std::vector<std::string> path_changes;
  friend bool operator==(const FileCheck&, const FileCheck&) = default;
};
constexpr auto describe(codec::Tag<FileCheck>) {
  using R = FileCheck;
  using codec::field;
  return codec::record("FileCheck", field("kind", &R::kind), field("valid", &R::valid), field("problems", &R::problems),
                       field("file_id", &R::file_id).defaulted().omit_if_none(),
                       field("version_id", &R::version_id).defaulted().omit_if_none(),
                       field("reference", &R::reference),
                       field("path_changes", &R::path_changes).defaulted().omit_if_empty());
}

// --- sandbox changes -----------------------------------------------------------------------

struct SandboxSavedFile {
  std::string path;
  std::string file_id;
  std::string version_id;  // the version the save created
  SandboxChange change = SandboxChange::Modified;
  std::optional<FileCheck> check;
  friend bool operator==(const SandboxSavedFile&, const SandboxSavedFile&) = default;
};
constexpr auto describe(codec::Tag<SandboxSavedFile>) {
  using R = SandboxSavedFile;
  using codec::field;
  return codec::record("SandboxSavedFile", field("path", &R::path), field("file_id", &R::file_id),
                       field("version_id", &R::version_id), field("change", &R::change),
                       field("check", &R::check).defaulted().omit_if_none());
}

struct PendingDeleteItem {
  std::string path;
  std::string file_id;
  friend bool operator==(const PendingDeleteItem&, const PendingDeleteItem&) = default;
};
constexpr auto describe(codec::Tag<PendingDeleteItem>) {
  return codec::record("PendingDeleteItem", codec::field("path", &PendingDeleteItem::path),
                       codec::field("file_id", &PendingDeleteItem::file_id));
}

struct PendingConflictItem {
  std::string path;
  std::string file_id;
  std::string base_version_id;     // the version the sandbox started from
  std::string current_version_id;  // the version now in the space
  friend bool operator==(const PendingConflictItem&, const PendingConflictItem&) = default;
};
constexpr auto describe(codec::Tag<PendingConflictItem>) {
  using R = PendingConflictItem;
  using codec::field;
  return codec::record("PendingConflictItem", field("path", &R::path), field("file_id", &R::file_id),
                       field("base_version_id", &R::base_version_id),
                       field("current_version_id", &R::current_version_id));
}

// --- app instances -------------------------------------------------------------------------

struct AppProcessStatus {
  std::string id;
  AppProcessState state = AppProcessState::Starting;
  std::uint32_t restarts = 0;
  std::optional<std::int64_t> exit_code;
  std::optional<std::string> text;
  std::optional<double> progress;  // written as null when not finite
  std::optional<std::string> busy;
  std::vector<std::uint32_t> ports;
  std::optional<std::string> error;
  friend bool operator==(const AppProcessStatus&, const AppProcessStatus&) = default;
};
constexpr auto describe(codec::Tag<AppProcessStatus>) {
  using R = AppProcessStatus;
  using codec::field;
  return codec::record("AppProcessStatus", field("id", &R::id), field("state", &R::state),
                       field("restarts", &R::restarts), field("exit_code", &R::exit_code).defaulted().omit_if_none(),
                       field("text", &R::text).defaulted().omit_if_none(),
                       field("progress", &R::progress).defaulted().omit_if_none(),
                       field("busy", &R::busy).defaulted().omit_if_none(), field("ports", &R::ports),
                       field("error", &R::error).defaulted().omit_if_none());
}

struct AppInstanceStatus {
  std::vector<AppProcessStatus> processes;
  std::vector<std::string> dropped;
  std::vector<std::string> skipped;
  friend bool operator==(const AppInstanceStatus&, const AppInstanceStatus&) = default;
};
constexpr auto describe(codec::Tag<AppInstanceStatus>) {
  using R = AppInstanceStatus;
  using codec::field;
  return codec::record("AppInstanceStatus", field("processes", &R::processes),
                       field("dropped", &R::dropped).defaulted().omit_if_empty(),
                       field("skipped", &R::skipped).defaulted().omit_if_empty());
}

struct AppInstance {
  std::string id;
  std::string app_id;
  LocalisedText name;  // `el` and `hu` are written only when not empty
  AppInstanceOwner owner = AppInstanceOwner::Session;
  std::optional<std::string> conversation_id;
  AppInstanceState state = AppInstanceState::Starting;
  std::optional<std::string> reason;
  AppAccess access = AppAccess::Read;
  AppFrontend frontend = AppFrontend::None;
  std::string snapshot_hash;
  Timestamp started_at;
  Timestamp last_active_at;
  std::optional<Timestamp> stopped_at;
  AppInstanceStatus status;
  friend bool operator==(const AppInstance&, const AppInstance&) = default;
};
constexpr auto describe(codec::Tag<AppInstance>) {
  using R = AppInstance;
  using codec::field;
  return codec::record("AppInstance", field("id", &R::id), field("app_id", &R::app_id), field("name", &R::name),
                       field("owner", &R::owner), field("conversation_id", &R::conversation_id).defaulted().omit_if_none(),
                       field("state", &R::state), field("reason", &R::reason).defaulted().omit_if_none(),
                       field("access", &R::access), field("frontend", &R::frontend),
                       field("snapshot_hash", &R::snapshot_hash), field("started_at", &R::started_at),
                       field("last_active_at", &R::last_active_at),
                       field("stopped_at", &R::stopped_at).defaulted().omit_if_none(), field("status", &R::status));
}

// --- the payloads --------------------------------------------------------------------------

struct AgentMessageStart {
  static constexpr std::string_view kEvent = "message_start";
  std::string message_id;
  std::string model;
};
constexpr auto describe(codec::Tag<AgentMessageStart>) {
  return codec::record("AgentMessageStart", codec::field("message_id", &AgentMessageStart::message_id),
                       codec::field("model", &AgentMessageStart::model));
}

struct AgentTextDelta {
  static constexpr std::string_view kEvent = "text_delta";
  std::string text;
};
constexpr auto describe(codec::Tag<AgentTextDelta>) {
  return codec::record("AgentTextDelta", codec::field("text", &AgentTextDelta::text));
}

// The summarised progress note so far, replacing the one before it.
struct AgentThinking {
  static constexpr std::string_view kEvent = "thinking";
  std::string text;
};
constexpr auto describe(codec::Tag<AgentThinking>) {
  return codec::record("AgentThinking", codec::field("text", &AgentThinking::text));
}

struct AgentToolCall {
  static constexpr std::string_view kEvent = "tool_call";
  std::string id;
  std::string name;
  boost::json::value input;
};
constexpr auto describe(codec::Tag<AgentToolCall>) {
  return codec::record("AgentToolCall", codec::field("id", &AgentToolCall::id),
                       codec::field("name", &AgentToolCall::name), codec::field("input", &AgentToolCall::input));
}

struct AgentToolResult {
  static constexpr std::string_view kEvent = "tool_result";
  std::string id;
  ToolCallStatus status = ToolCallStatus::Ok;
  std::string summary;
  std::vector<InvalidatedResource> invalidates;
  std::vector<FileRef> files;
  std::optional<ToolView> view;
  std::vector<WebSource> sources;
};
constexpr auto describe(codec::Tag<AgentToolResult>) {
  using R = AgentToolResult;
  using codec::field;
  return codec::record("AgentToolResult", field("id", &R::id), field("status", &R::status),
                       field("summary", &R::summary), field("invalidates", &R::invalidates),
                       field("files", &R::files).defaulted().omit_if_empty(),
                       field("view", &R::view).defaulted().omit_if_none(),
                       field("sources", &R::sources).defaulted().omit_if_empty());
}

// Live output of a running tool; for a code run `event` is the run's own event name.
struct AgentToolProgress {
  static constexpr std::string_view kEvent = "tool_progress";
  std::string tool_use_id;
  std::string event;
  boost::json::value data;
};
constexpr auto describe(codec::Tag<AgentToolProgress>) {
  using R = AgentToolProgress;
  using codec::field;
  return codec::record("AgentToolProgress", field("tool_use_id", &R::tool_use_id), field("event", &R::event),
                       field("data", &R::data));
}

struct AgentSandboxStatus {
  static constexpr std::string_view kEvent = "sandbox_status";
  SandboxState state = SandboxState::Starting;
  std::optional<std::string> reason;  // written as null when none
};
constexpr auto describe(codec::Tag<AgentSandboxStatus>) {
  return codec::record("AgentSandboxStatus", codec::field("state", &AgentSandboxStatus::state),
                       codec::field("reason", &AgentSandboxStatus::reason));
}

struct AgentAppStatus {
  static constexpr std::string_view kEvent = "app_status";
  AppInstance instance;
};

struct AgentChangesSaved {
  static constexpr std::string_view kEvent = "changes_saved";
  std::uint64_t checkpoint = 0;
  std::vector<SandboxSavedFile> files;
  std::vector<std::string> skipped;  // paths not saved
};
constexpr auto describe(codec::Tag<AgentChangesSaved>) {
  return codec::record("AgentChangesSaved", codec::field("checkpoint", &AgentChangesSaved::checkpoint),
                       codec::field("files", &AgentChangesSaved::files),
                       codec::field("skipped", &AgentChangesSaved::skipped));
}

struct AgentChangesPending {
  static constexpr std::string_view kEvent = "changes_pending";
  std::string change_set_id;
  std::vector<PendingDeleteItem> deletes;
  std::vector<PendingConflictItem> conflicts;
};
constexpr auto describe(codec::Tag<AgentChangesPending>) {
  return codec::record("AgentChangesPending", codec::field("change_set_id", &AgentChangesPending::change_set_id),
                       codec::field("deletes", &AgentChangesPending::deletes),
                       codec::field("conflicts", &AgentChangesPending::conflicts));
}

struct AgentDone {
  static constexpr std::string_view kEvent = "done";
  ChatMessage message;
};

struct AgentError {
  static constexpr std::string_view kEvent = "error";
  std::string code;  // snake_case
  std::string message;
};
constexpr auto describe(codec::Tag<AgentError>) {
  return codec::record("AgentError", codec::field("code", &AgentError::code),
                       codec::field("message", &AgentError::message));
}

using AgentStreamEvent =
    std::variant<AgentMessageStart, AgentTextDelta, AgentThinking, AgentToolCall, AgentToolResult, AgentToolProgress,
                 AgentSandboxStatus, AgentAppStatus, AgentChangesSaved, AgentChangesPending, AgentDone, AgentError>;

// --- the writers ---------------------------------------------------------------------------

// The variant's name: `message_start`, `text_delta`, … `error`.
[[nodiscard]] std::string_view stream_event_name(const AgentStreamEvent& event);
// The payload of an event, as a stream frame's data carries it.
[[nodiscard]] boost::json::value stream_event_data_json(const AgentStreamEvent& event, AnswerKeyAlias alias);
// {"event": name, "data": payload}.
[[nodiscard]] boost::json::value stream_event_json(const AgentStreamEvent& event, AnswerKeyAlias alias);

[[nodiscard]] boost::json::value file_check_json(const FileCheck& check, AnswerKeyAlias alias);
[[nodiscard]] boost::json::value app_instance_json(const AppInstance& instance, AnswerKeyAlias alias);
[[nodiscard]] boost::json::value sandbox_saved_file_json(const SandboxSavedFile& file, AnswerKeyAlias alias);

}  // namespace rux
