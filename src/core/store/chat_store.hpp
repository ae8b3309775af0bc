// ChatStore: the assistant's presence in Slack and Teams: installations, links between
// people and their platform accounts, bindings of platform channels to spaces, the
// requests through which a person links an account or binds a channel from inside the
// platform, and four small tables of the inbound path.
//
// Installations, links and bindings share one design. Records sit per organisation in id
// order; a claims table, keyed by the platform-side identity across all organisations,
// makes that identity unique. A claim never fails: it answers the other holder, and the
// caller reads that holder's record to decide between a conflict and releasing a claim
// whose holder is gone. Claims and records are written by separate operations; deleting
// a record also releases its claim while the claim is still its own.
//
// Nothing expires: requests stay after use and expiry (their readers check the expiry),
// and the sets only grow. No operation answers an error of its own.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.hpp"
#include "core/store/store_error.hpp"
#include "proto/outbox_event.hpp"
#include "records/chat_records.hpp"

namespace rux::store {

// Who holds a platform workspace: the installation.
struct WorkspaceClaimHolder {
  std::string organisation_id;
  std::string installation_id;
  friend bool operator==(const WorkspaceClaimHolder&, const WorkspaceClaimHolder&) = default;
};

// Who holds a platform account or channel: the link or binding, and a text of the
// caller's that the store keeps and never compares.
struct ChatClaimHolder {
  std::string organisation_id;
  std::string id;
  std::string detail;
  friend bool operator==(const ChatClaimHolder&, const ChatClaimHolder&) = default;
};

// The claim keys: the platform's name, then ":" and each platform identifier.
[[nodiscard]] std::string installation_claim_key(const ChatInstallationRecord& record);
[[nodiscard]] std::string link_claim_key(const ChatLinkRecord& record);
[[nodiscard]] std::string binding_claim_key(const ChatBindingRecord& record);

// Changes an installation and answers whether it changed anything. It may run more than
// once for one update (when the record changed meanwhile, on the fresh copy) and must
// not call the store.
using InstallationEdit = std::function<bool(ChatInstallationRecord&)>;

class ChatStore {
 public:
  virtual ~ChatStore() = default;

  // Installations. A claim answers the other holder when another installation id holds
  // the key; otherwise it (re)writes the holder and answers none.
  [[nodiscard]] virtual StoreResult<std::optional<WorkspaceClaimHolder>> claim_platform_workspace(
      std::string_view claim_key, const WorkspaceClaimHolder& holder) = 0;
  // Only while `installation_id` holds the key.
  [[nodiscard]] virtual StoreResult<void> release_platform_workspace(std::string_view claim_key,
                                                                     std::string_view installation_id) = 0;
  [[nodiscard]] virtual StoreResult<std::optional<WorkspaceClaimHolder>> get_platform_workspace_claim(
      std::string_view claim_key) = 0;
  [[nodiscard]] virtual StoreResult<void> put_installation(const ChatInstallationRecord& record,
                                                           std::span<const OutboxEvent> events) = 0;
  // Runs `edit` on a copy of the stored installation; when it answers true the copy is
  // stored with `updated_at` now and the events committed, else nothing changes. Answers
  // the copy as the edit left it, or none when there is no such installation.
  [[nodiscard]] virtual StoreResult<std::optional<ChatInstallationRecord>> update_installation(
      std::string_view organisation_id, std::string_view id, const InstallationEdit& edit,
      std::span<const OutboxEvent> events) = 0;
  // Whether the installation exists; with a version, sets it and `updated_at` now. The
  // events are committed only for an existing installation.
  [[nodiscard]] virtual StoreResult<bool> set_teams_app_version(std::string_view organisation_id,
                                                                std::string_view id,
                                                                std::optional<std::string_view> version,
                                                                std::span<const OutboxEvent> events) = 0;
  // Removes the record (only its organisation, id and claim-key fields are read) and its
  // claim while the claim is its own; commits the events either way.
  [[nodiscard]] virtual StoreResult<void> delete_installation(const ChatInstallationRecord& record,
                                                              std::span<const OutboxEvent> events) = 0;
  [[nodiscard]] virtual StoreResult<std::optional<ChatInstallationRecord>> get_installation(
      std::string_view organisation_id, std::string_view id) = 0;
  // By id.
  [[nodiscard]] virtual StoreResult<std::vector<ChatInstallationRecord>> list_installations(
      std::string_view organisation_id) = 0;

  // Links.
  [[nodiscard]] virtual StoreResult<std::optional<ChatClaimHolder>> claim_platform_user(
      std::string_view claim_key, const ChatClaimHolder& holder) = 0;
  [[nodiscard]] virtual StoreResult<void> release_platform_user(std::string_view claim_key,
                                                                std::string_view link_id) = 0;
  [[nodiscard]] virtual StoreResult<std::optional<ChatClaimHolder>> get_platform_user_claim(
      std::string_view claim_key) = 0;
  [[nodiscard]] virtual StoreResult<void> put_link(const ChatLinkRecord& record,
                                                   std::span<const OutboxEvent> events) = 0;
  [[nodiscard]] virtual StoreResult<void> delete_link(const ChatLinkRecord& record,
                                                      std::span<const OutboxEvent> events) = 0;
  [[nodiscard]] virtual StoreResult<std::optional<ChatLinkRecord>> get_link(std::string_view organisation_id,
                                                                            std::string_view id) = 0;
  [[nodiscard]] virtual StoreResult<std::vector<ChatLinkRecord>> list_links(std::string_view organisation_id) = 0;
  // The person's links, by id.
  [[nodiscard]] virtual StoreResult<std::vector<ChatLinkRecord>> list_user_links(std::string_view organisation_id,
                                                                                  std::string_view user_id) = 0;

  // Requests.
  [[nodiscard]] virtual StoreResult<void> put_chat_request(const ChatRequestRecord& record) = 0;
  // With `used` true once the token hash was marked used.
  [[nodiscard]] virtual StoreResult<std::optional<ChatRequestRecord>> get_chat_request(
      std::string_view token_hash) = 0;
  // Consumes the request: true only for the call that marked it; false for an unknown
  // token hash, which stays unmarked.
  [[nodiscard]] virtual StoreResult<bool> mark_chat_request_used(std::string_view token_hash) = 0;

  // Bindings.
  [[nodiscard]] virtual StoreResult<std::optional<ChatClaimHolder>> claim_channel(std::string_view claim_key,
                                                                                  const ChatClaimHolder& holder) = 0;
  [[nodiscard]] virtual StoreResult<void> release_channel(std::string_view claim_key,
                                                          std::string_view binding_id) = 0;
  [[nodiscard]] virtual StoreResult<std::optional<ChatClaimHolder>> get_channel_claim(std::string_view claim_key) = 0;
  [[nodiscard]] virtual StoreResult<void> put_binding(const ChatBindingRecord& record,
                                                      std::span<const OutboxEvent> events) = 0;
  [[nodiscard]] virtual StoreResult<void> delete_binding(const ChatBindingRecord& record,
                                                         std::span<const OutboxEvent> events) = 0;
  [[nodiscard]] virtual StoreResult<std::optional<ChatBindingRecord>> get_binding(std::string_view organisation_id,
                                                                                  std::string_view id) = 0;
  [[nodiscard]] virtual StoreResult<std::vector<ChatBindingRecord>> list_bindings(
      std::string_view organisation_id) = 0;

  // Threads: the first writer under a key wins; answers the stored entry.
  [[nodiscard]] virtual StoreResult<ChatThreadEntry> put_thread_if_absent(const ChatThreadEntry& entry) = 0;
  [[nodiscard]] virtual StoreResult<std::optional<ChatThreadEntry>> get_thread(std::string_view thread_key) = 0;

  // Per installation and platform account.
  [[nodiscard]] virtual StoreResult<void> put_platform_user_record(const PlatformUserRecord& record) = 0;
  [[nodiscard]] virtual StoreResult<std::optional<PlatformUserRecord>> get_platform_user_record(
      std::string_view installation_id, std::string_view platform_user_id) = 0;
  [[nodiscard]] virtual StoreResult<void> delete_platform_user_record(std::string_view installation_id,
                                                                      std::string_view platform_user_id) = 0;

  // The cut-off of a person's links (set when their status changes).
  [[nodiscard]] virtual StoreResult<void> set_link_cutoff(std::string_view organisation_id, std::string_view user_id,
                                                          Timestamp at) = 0;
  [[nodiscard]] virtual StoreResult<std::optional<Timestamp>> get_link_cutoff(std::string_view organisation_id,
                                                                              std::string_view user_id) = 0;

  // Inbound events seen: true when the key is new.
  [[nodiscard]] virtual StoreResult<bool> mark_inbound_event(std::string_view event_key) = 0;
  [[nodiscard]] virtual StoreResult<bool> is_inbound_event_seen(std::string_view event_key) = 0;
};

}  // namespace rux::store
