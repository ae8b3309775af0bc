// WorkspaceStore: the spaces of each organisation with their unique names, the members
// of each space, the deletion of a space in three guarded steps, and the organisation's
// default space.
//
// A space's name is claimed under its name key (composed normal form, then lower-cased:
// `name_key` of records/file_records.hpp), one claim per key and organisation; the
// claim is the only guard of name uniqueness ("space name"). Creating and updating a
// space move the claim with the name, so two spaces of an organisation never share a
// name, whatever the caller says the previous name was.
//
// Deletion: `mark_workspace_deleted` (compare-and-set on the revision) -> deleted ->
// `restore_workspace` (compare-and-set on the purge time) -> live, or
// `purge_workspace` (the space as last read, same purge time and name) -> gone, with
// its name claim and its members. The three steps answer false, store nothing and
// record none of their events when their guard fails; they take `status`, `revision`,
// `updated_at` and `archived_at` from the caller and keep every other field as stored
// (workspace_rules.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.hpp"
#include "core/store/page.hpp"
#include "core/store/store_error.hpp"
#include "proto/outbox_event.hpp"
#include "records/audit_export_records.hpp"
#include "records/workspace_member_record.hpp"
#include "records/workspace_record.hpp"

namespace rux::store {

// A space waiting for its purge.
struct WorkspaceDeletionItem {
  std::string organisation_id;
  std::string workspace_id;
  Timestamp purge_after;
  friend bool operator==(const WorkspaceDeletionItem&, const WorkspaceDeletionItem&) = default;
};

class WorkspaceStore {
 public:
  virtual ~WorkspaceStore() = default;

  // Claims the name (a key held by another space: "space name"), writes the space and
  // its first members. An id that already has a row is replaced.
  [[nodiscard]] virtual StoreResult<void> create_workspace(const WorkspaceRecord& record,
                                                           std::span<const WorkspaceMemberRecord> members,
                                                           std::span<const OutboxEvent> events) = 0;
  // create_workspace while the organisation holds fewer than `max_spaces` space records
  // (archived and deleted ones count): counted in the same write, so creations racing
  // at the limit cannot both pass it. At the limit: the conflict "space limit".
  [[nodiscard]] virtual StoreResult<void> create_workspace_within(const WorkspaceRecord& record,
                                                                  std::span<const WorkspaceMemberRecord> members,
                                                                  std::span<const OutboxEvent> events,
                                                                  std::size_t max_spaces) = 0;
  [[nodiscard]] virtual StoreResult<std::optional<WorkspaceRecord>> get_workspace(std::string_view organisation_id,
                                                                                  std::string_view id) = 0;
  // Every space of the organisation, deleted and archived ones too, by id.
  [[nodiscard]] virtual StoreResult<std::vector<WorkspaceRecord>> list_workspaces(
      std::string_view organisation_id) = 0;
  // Replaces the stored space. The caller raises `revision`: a record whose revision is
  // not above the stored one is stale and fails with the conflict "space changed". The
  // claim follows the name: a new name key is claimed ("space name" when another space
  // holds it) and the stored name's key released. `previous_name` names the rename for
  // the caller's events; the claims are moved from the stored record. A record without
  // a deletion keeps the stored one: only restore_workspace clears it.
  [[nodiscard]] virtual StoreResult<void> update_workspace(const WorkspaceRecord& record,
                                                           std::optional<std::string_view> previous_name,
                                                           std::span<const OutboxEvent> events) = 0;
  // The organisation's default space: the candidate when it has none yet (the first
  // caller wins), else the one it has. A missing organisation fails with the Backend
  // text "no organisation".
  [[nodiscard]] virtual StoreResult<std::string> claim_default_workspace(std::string_view organisation_id,
                                                                         std::string_view workspace_id) = 0;
  // Marks a live space deleted when its revision is `expected_revision`. On a space
  // already deleted, true exactly when the caller's state equals the stored one (a
  // repeat), with nothing written and no event recorded. A record without a deletion
  // marks nothing.
  [[nodiscard]] virtual StoreResult<bool> mark_workspace_deleted(const WorkspaceRecord& record,
                                                                 std::int64_t expected_revision,
                                                                 std::span<const OutboxEvent> events) = 0;
  // Every deleted space of every organisation, by organisation then id.
  [[nodiscard]] virtual StoreResult<std::vector<WorkspaceDeletionItem>> list_workspace_deletions() = 0;
  // Clears the deletion while the stored purge time is `expected_purge_after` (none for
  // a live space), to the nanosecond.
  [[nodiscard]] virtual StoreResult<bool> restore_workspace(const WorkspaceRecord& record,
                                                            std::optional<Timestamp> expected_purge_after,
                                                            std::span<const OutboxEvent> events) = 0;
  // Removes the space, its name claim and its members while it is still deleted with
  // the same purge time and name as `record`. Its content is the caller's to remove.
  [[nodiscard]] virtual StoreResult<bool> purge_workspace(const WorkspaceRecord& record,
                                                          std::span<const OutboxEvent> events) = 0;
  [[nodiscard]] virtual StoreResult<std::optional<WorkspaceMemberRecord>> get_member(
      std::string_view organisation_id, std::string_view workspace_id, std::string_view user_id) = 0;
  // By user id after the cursor (a user id).
  [[nodiscard]] virtual StoreResult<Page<WorkspaceMemberRecord>> list_members(std::string_view organisation_id,
                                                                              std::string_view workspace_id,
                                                                              const PageRequest& page) = 0;
  [[nodiscard]] virtual StoreResult<std::uint32_t> count_members(std::string_view organisation_id,
                                                                 std::string_view workspace_id) = 0;
  // Members that are people; service identities are not counted.
  [[nodiscard]] virtual StoreResult<std::uint32_t> count_user_members(std::string_view organisation_id,
                                                                      std::string_view workspace_id) = 0;
  // The user's memberships in every space of the organisation, by space id.
  [[nodiscard]] virtual StoreResult<std::vector<WorkspaceMemberRecord>> list_user_memberships(
      std::string_view organisation_id, std::string_view user_id) = 0;
  // Writes the members (replacing rows of the same key) and the audit entries with them.
  [[nodiscard]] virtual StoreResult<void> put_members(std::span<const WorkspaceMemberRecord> members,
                                                      std::span<const OutboxEvent> events,
                                                      std::span<const AuditRecord> audit) = 0;
  // Removing a member that has none still records the events.
  [[nodiscard]] virtual StoreResult<void> remove_member(std::string_view organisation_id,
                                                        std::string_view workspace_id, std::string_view user_id,
                                                        std::span<const OutboxEvent> events) = 0;
};

}  // namespace rux::store
