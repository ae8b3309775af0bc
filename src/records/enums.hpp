// The shared enumerations of stored records, each with its spellings in declaration
// order. The codec reads and writes an enum as its spelling (base/record_codec.hpp);
// where a SQLite column keeps one as an integer (EntryKind), the integer is the
// position in this order.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "base/record_codec.hpp"

namespace rux {

enum class FileStatus { Active, Trashed };
RUX_ENUM_SPELLINGS(FileStatus, "active", "trashed")

enum class ScanStatus { Scanning, Clean, Infected, Failed };
RUX_ENUM_SPELLINGS(ScanStatus, "scanning", "clean", "infected", "failed")

// Folders sort before files where listings order by the integer.
enum class EntryKind { Folder, File };
RUX_ENUM_SPELLINGS(EntryKind, "folder", "file")

enum class FileVersionSource { Upload, Save, Restore, Agent, App };
RUX_ENUM_SPELLINGS(FileVersionSource, "upload", "save", "restore", "agent", "app")

enum class AuthorKind { User, Agent, System };
RUX_ENUM_SPELLINGS(AuthorKind, "user", "agent", "system")

enum class NotifyLevel { All, NewPosts, Mentions, None };
RUX_ENUM_SPELLINGS(NotifyLevel, "all", "new_posts", "mentions", "none")

enum class NotificationKind {
  Mention,
  Message,
  Invite,
  Assignment,
  Ask,
  AskAnswered,
  AskExpired,
  AskDeclined,
  Approval,
  ChannelRemoval,
  Removal,
  WorkflowFailed,
  WorkflowPaused,
  WorkflowSucceeded,
};
RUX_ENUM_SPELLINGS(NotificationKind, "mention", "message", "invite", "assignment", "ask", "ask_answered",
                   "ask_expired", "ask_declined", "approval", "channel_removal", "removal", "workflow_failed",
                   "workflow_paused", "workflow_succeeded")

enum class ChatPlatform { Slack, Teams };
RUX_ENUM_SPELLINGS(ChatPlatform, "slack", "teams")

// What a space or channel member is, or for whom something acts. Records that carry it
// read an absent value as `user`.
enum class MemberType { User, ServiceIdentity };
RUX_ENUM_SPELLINGS(MemberType, "user", "service_identity")

enum class Locale { En, De, Fr, Es, It, El, Hu };
RUX_ENUM_SPELLINGS(Locale, "en", "de", "fr", "es", "it", "el", "hu")

// Who approves a space's apps. Read from text by its own rule, not the enum rule: exactly
// "workspace_admins" is `WorkspaceAdmins`, every other text (older spellings such as
// "owners" included) is the stricter `OrgAdmins`; anything but a string fails, the
// one-key object form included. Written as its spelling.
enum class AppApprovalPolicy { WorkspaceAdmins, OrgAdmins };
RUX_ENUM_SPELLINGS(AppApprovalPolicy, "workspace_admins", "org_admins")

namespace codec {
template <>
struct Codec<AppApprovalPolicy> {
  static bool read(Reader& r, AppApprovalPolicy& out);
  static void write(std::string& out, AppApprovalPolicy v);
};
}  // namespace codec

enum class ConversationWorkStatus { Open, Waiting, Done };
RUX_ENUM_SPELLINGS(ConversationWorkStatus, "open", "waiting", "done")

enum class ItemVerdict { Approved, Edited, Rejected };
RUX_ENUM_SPELLINGS(ItemVerdict, "approved", "edited", "rejected")

enum class ActivationTarget { App, Flow };
RUX_ENUM_SPELLINGS(ActivationTarget, "app", "flow")

// What a connection between two spaces gives: `write` alone is a drop box.
enum class ConnectionPermission { Read, Write, ReadWrite };
RUX_ENUM_SPELLINGS(ConnectionPermission, "read", "write", "read_write")

// The status of a job; the last four are final.
enum class JobStatus { Queued, Running, Succeeded, Failed, Cancelled, Dead };
RUX_ENUM_SPELLINGS(JobStatus, "queued", "running", "succeeded", "failed", "cancelled", "dead")

// Why a conversation's queue of waiting messages paused: how the run before it ended.
enum class QueuePauseReason { Failed, Cancelled, Stopped };
RUX_ENUM_SPELLINGS(QueuePauseReason, "failed", "cancelled", "stopped")

// The ways a person can confirm it is them (step-up); `issuer` is a re-authentication
// at the outside identity issuer.
enum class StepUpMethod { Password, Passkey, Totp, Issuer };
RUX_ENUM_SPELLINGS(StepUpMethod, "password", "passkey", "totp", "issuer")

}  // namespace rux
