// Deleting a space softly, listing the deleted ones, restoring one.
//
//   deleteSpace         delete_workspace: owners and admins of the organisation itself,
//                       after a fresh step-up, under the caller's If-Match
//   listDeletedSpaces   list_deleted_workspaces: by purge_after, then id
//   restoreSpace        restore_deleted_workspace: until an hour before purge_after
//
// A deletion archives the space and records who deleted it and when it may be purged
// (30 days on); the space disappears from every list and answers 404 until it is
// restored or purged by the daily pass (space_maintenance.hpp).
//
//   live --record_workspace_deletion--> deleted --restore (window open)--> active/archived
//                                        deleted --daily pass at purge_after--> gone
//
// The deletion is a compare-and-set on the revision. Without If-Match a change that
// landed meanwhile is deleted as it now stands, at most five times in a row; a space
// that keeps changing past that is answered 409 `conflict` rather than retried without
// end. With If-Match the change answers 412.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"
#include "base/record_codec.hpp"
#include "base/time.hpp"
#include "core/domain/spaces/space_view.hpp"
#include "proto/outbox_event.hpp"
#include "records/workspace_record.hpp"

namespace rux {

struct AppState;
struct Principal;

inline constexpr std::int64_t kWorkspaceRestoreWindowSeconds = 2'592'000;  // 30 days
inline constexpr std::int64_t kRestoreClosesBeforePurgeSeconds = 3'600;
inline constexpr int kDeletionWriteTries = 5;

// A deleted space as the deletion routes show it.
struct DeletedWorkspace {
  std::string id;
  std::string organisation_id;
  std::string name;
  std::string colour;
  WorkspaceStatus status_before = WorkspaceStatus::Active;  // what a restore makes it again
  Timestamp deleted_at;
  std::string deleted_by;
  Timestamp purge_after;
};
constexpr auto describe(codec::Tag<DeletedWorkspace>) {
  using D = DeletedWorkspace;
  using codec::field;
  return codec::record("DeletedWorkspace", field("id", &D::id), field("organisation_id", &D::organisation_id),
                       field("name", &D::name), field("colour", &D::colour), field("status_before", &D::status_before),
                       field("deleted_at", &D::deleted_at), field("deleted_by", &D::deleted_by),
                       field("purge_after", &D::purge_after));
}

struct DeletedWorkspaceList {
  std::vector<DeletedWorkspace> items;
};
constexpr auto describe(codec::Tag<DeletedWorkspaceList>) {
  return codec::record("DeletedWorkspaceList", codec::field("items", &DeletedWorkspaceList::items));
}

// The view of a record that carries a deletion.
[[nodiscard]] DeletedWorkspace deleted_workspace_view(const WorkspaceRecord& record);

// require_organisation_admin, and the caller's own organisation must be this one: 403
// "only the organisation's own owners and admins delete and restore its spaces".
[[nodiscard]] Result<void> owners_only_error(const Principal& caller, std::string_view organisation_id);

// The events a deletion records: workspace.archived when the space was active, then
// workspace.deleted with its purge time.
[[nodiscard]] std::vector<OutboxEvent> workspace_deletion_events(const AppState& state,
                                                                 std::optional<std::string_view> actor_user_id,
                                                                 const WorkspaceRecord& deleted);

// What a deletion write came to: the stored deleted record, or a failed precondition
// (the caller's If-Match no longer holds).
struct DeletionWrite {
  std::optional<WorkspaceRecord> record;
  bool precondition_failed = false;
};

// Writes the deletion of `loaded` (again, unchanged, when it already has one). Blocking:
// up to kDeletionWriteTries compare-and-set writes with a read after each miss.
[[nodiscard]] Result<DeletionWrite> record_workspace_deletion(const AppState& state, WorkspaceRecord loaded,
                                                              std::string_view deleted_by, Timestamp now,
                                                              bool if_match_given);

// The deleted space, or on a failed precondition the current view for `details.current`.
struct DeleteOutcome {
  std::optional<DeletedWorkspace> deleted;
  std::optional<WorkspaceView> current;  // set when the precondition failed
};

[[nodiscard]] Result<DeleteOutcome> delete_workspace(const AppState& state, const Principal& caller,
                                                     std::string_view organisation_id, std::string_view workspace_id,
                                                     std::optional<std::string_view> if_match);

[[nodiscard]] Result<DeletedWorkspaceList> list_deleted_workspaces(const AppState& state, const Principal& caller,
                                                                   std::string_view organisation_id);

[[nodiscard]] Result<WorkspaceView> restore_deleted_workspace(const AppState& state, const Principal& caller,
                                                              std::string_view organisation_id,
                                                              std::string_view workspace_id);

}  // namespace rux
