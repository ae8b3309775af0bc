#include "core/events/live_relay.hpp"

#include "proto/event_envelope.hpp"
#include "proto/event_messages.hpp"
#include "proto/outbox_event.hpp"

namespace rux::events {
namespace {

using M = PayloadMember;

LiveInvalidation plain(std::string_view resource) { return LiveInvalidation{.resource = std::string(resource)}; }

// `entries` with the named folders in order, the empty ids left out (the space's root
// is no folder a client lists by id).
LiveInvalidation entries(std::initializer_list<std::string_view> folder_ids = {}) {
  LiveInvalidation item = plain("entries");
  item.folder_ids.emplace();
  for (const auto id : folder_ids)
    if (!id.empty()) item.folder_ids->emplace_back(id);
  return item;
}

LiveInvalidation file(std::string_view file_id) {
  LiveInvalidation item = plain("file");
  item.file_id = std::string(file_id);
  return item;
}

LiveInvalidation scan(std::string_view file_id, std::string_view version_id, ScanStatus status) {
  LiveInvalidation item = plain("scan");
  item.file_id = std::string(file_id);
  item.version_id = std::string(version_id);
  item.scan_status = status;
  return item;
}

LiveInvalidation records(std::string_view collection_id) {
  LiveInvalidation item = plain("records");
  item.collection_id = std::string(collection_id);
  return item;
}

ScanStatus scan_status_of(std::string_view text) {
  if (text == "clean") return ScanStatus::Clean;
  if (text == "infected") return ScanStatus::Infected;
  if (text == "failed") return ScanStatus::Failed;
  return ScanStatus::Scanning;
}

template <class Message>
const Message& message_of(const Payload& payload) {
  static const Message kDefault{};
  const Message* m = payload.get<Message>();
  return m ? *m : kDefault;
}

std::vector<LiveInvalidation> channel_message(std::string_view channel_id) {
  if (channel_id.empty()) return {};
  return {plain("channels")};
}

}  // namespace

std::vector<LiveInvalidation> live_invalidations(const Payload& payload) {
  if (!payload.has_value()) return {};
  switch (payload.member()) {
    case M::kWorkspaceUpdated:
    case M::kWorkspaceArchived:
    case M::kWorkspaceUnarchived:
    case M::kWorkspaceDeleted:
    case M::kWorkspaceRestored:
      return {plain("workspace")};
    case M::kWorkspaceMemberAdded:
    case M::kWorkspaceMemberRoleChanged:
    case M::kWorkspaceMemberRemoved:
    case M::kWorkspaceMemberSelfJoined:
      return {plain("members")};
    case M::kFolderCreated:
      return {entries({message_of<FolderCreated>(payload).parent_id})};
    case M::kFolderRenamed:
    case M::kFolderPurged:
    case M::kFolderTrashed:
    case M::kFolderRestored:
      return {entries(), plain("trash")};
    case M::kFolderMoved: {
      const auto& m = message_of<FolderMoved>(payload);
      return {entries({m.from_parent_id, m.to_parent_id}), plain("trash")};
    }
    case M::kFileCreated: {
      const auto& m = message_of<FileCreated>(payload);
      return {entries({m.parent_id}), file(m.file_id)};
    }
    case M::kFileVersionCreated:
      return {file(message_of<FileVersionCreated>(payload).file_id)};
    case M::kFileRenamed:
      return {entries(), file(message_of<FileRenamed>(payload).file_id)};
    case M::kFileMoved: {
      const auto& m = message_of<FileMoved>(payload);
      return {entries({m.from_parent_id, m.to_parent_id}), file(m.file_id)};
    }
    case M::kFileTrashed:
      return {entries(), file(message_of<FileTrashed>(payload).file_id), plain("trash")};
    case M::kFileRestored: {
      const auto& m = message_of<FileRestored>(payload);
      return {entries({m.to_parent_id}), file(m.file_id), plain("trash")};
    }
    case M::kFilePurged:
      return {file(message_of<FilePurged>(payload).file_id), plain("trash")};
    case M::kFileVersionScanned: {
      const auto& m = message_of<FileVersionScanned>(payload);
      return {scan(m.file_id, m.version_id, scan_status_of(m.scan_status))};
    }
    case M::kFileVersionQuarantined: {
      const auto& m = message_of<FileVersionQuarantined>(payload);
      return {scan(m.file_id, m.version_id, ScanStatus::Infected)};
    }
    case M::kConnectorMountCreated:
    case M::kConnectorMountRemoved:
      return {entries()};
    case M::kConnectorEntryChanged: {
      const auto& m = message_of<ConnectorEntryChanged>(payload);
      if (m.entry_id.empty()) return {entries()};
      return {entries(), file(m.entry_id)};
    }
    case M::kConversationMessagePosted:
      return channel_message(message_of<ConversationMessagePosted>(payload).channel_id);
    case M::kConversationMessageEdited:
      return channel_message(message_of<ConversationMessageEdited>(payload).channel_id);
    case M::kConversationMessageDeleted:
      return channel_message(message_of<ConversationMessageDeleted>(payload).channel_id);
    case M::kRecordCreated:
    case M::kRecordUpdated:
    case M::kRecordDeleted:
      return {records(message_of<RecordChange>(payload).collection_id)};
    case M::kRecordCommented:
      return {records(message_of<RecordCommented>(payload).collection_id)};
    case M::kRecordSourceAdded:
    case M::kRecordSourceRemoved:
    case M::kRecordSourceSynced:
    case M::kRecordSourceWriteFailed:
    case M::kRecordSourceConfirmed:
    case M::kRecordSourcePeopleChanged:
      return {records(message_of<RecordSourceChange>(payload).collection_id)};
    case M::kAppApproved:
    case M::kAppApprovalRevoked:
      return {plain("apps")};
    default:
      return {};  // workspace.purged and every event without a row
  }
}

std::expected<void, std::string> forward_event(const OutboxEvent&) { return {}; }

std::expected<void, std::string> publish_live_event(LiveHub& hub, const OutboxEvent& event) {
  if (auto forwarded = forward_event(event); !forwarded) return forwarded;
  auto envelope = EventEnvelope::decode(event.payload);
  if (!envelope) return {};
  const Payload& payload = envelope->payload;
  const std::string& organisation_id = envelope->organisation_id;

  if (payload.has_value()) {
    switch (payload.member()) {
      case M::kNotificationCreated: {
        const auto& m = message_of<NotificationCreated>(payload);
        hub.publish_user(organisation_id, m.user_id, m.notification_id);
        return {};
      }
      case M::kNotificationRead: {
        const auto& m = message_of<NotificationsRead>(payload);
        if (m.notification_ids.empty()) break;  // goes to the space like any other event
        hub.publish_user(organisation_id, m.user_id, m.notification_ids.front());
        return {};
      }
      case M::kConversationArchived:
        hub.publish_user(organisation_id, message_of<ConversationArchived>(payload).user_id, "");
        return {};
      case M::kConversationUnarchived:
        hub.publish_user(organisation_id, message_of<ConversationUnarchived>(payload).user_id, "");
        return {};
      default:
        break;
    }
  }
  hub.publish_space(organisation_id, envelope->workspace_id, live_invalidations(payload));
  return {};
}

}  // namespace rux::events
