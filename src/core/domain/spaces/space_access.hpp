// The space access check: every operation that acts in a space asks it first.
//
//   resolve_workspace_access  loads the space (404 "space not found" when it is missing or
//                             deleted) and gathers who the caller is in it
//   check_workspace_action    decides one action against that, without input or output
//   authorize_workspace       both, handing back the access so the space is read once
//
// A caller without standing in a space cannot tell it from a missing one (404, never
// 403). An organisation owner or admin sees, manages and archives every space of the
// organisation without being a member, but must join one to touch its content. Writes
// into an archived space are refused here (409 `workspace_archived`), not by each
// operation.
//
// The check of one action, first rule that answers:
//   1. reach grant (set only by the space graph's resolver), unless the space is read-only
//   2. outsiders: 404; an organisation admin without a space role asking a content
//      action: 403 `workspace_content_restricted`
//   3. the action's role rule (table in space_access.cpp): 404 for an outsider, else 403
//   4. read-only spaces refuse the writing actions: 409 `workspace_archived`
//   5. shared import spaces: only organisation admins change their content
#pragma once

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"
#include "records/user_record.hpp"
#include "records/workspace_member_record.hpp"
#include "records/workspace_record.hpp"

namespace rux {

struct AppState;
struct Principal;

enum class WorkspaceAction {
  View,           // reading the space's view
  ReadDetails,    // its member list, connections, presence, profiles, approvals
  Manage,         // changing its settings, mounts, connections, packages
  Archive,        // archiving and unarchiving it
  ManageMembers,  // adding, changing and removing members
  SelfJoin,       // an organisation admin joining it
  Leave,          // removing one's own membership
  ReadContent,    // reading files, conversations, records, flows, runs, apps, asks
  EditContent,    // writing them; starting code runs
  CancelRun,      // stopping a code run; any content write an archived space still allows
  PurgeTrash,     // deleting from the trash for good
  Converse,       // starting conversations, posting and replying
};

// What the caller's other spaces give in this space through connections (set only by
// the reach resolver, resolve_reachable_space):
//   via_spaces          the caller's spaces, in candidate order, that reach this one for
//                       writing and where the caller is an editor or admin
//   read                some candidate space reaches this one for reading
//   write               via_spaces is not empty
//   read_write          some space of via_spaces also reaches this one for reading
//   drop_box_operation  the operation works in a drop box (lists, opens, creates what it
//                       wrote); search and the trash do not
//   drop_box_reads      write, and the acting scope does not forbid drop-box reading
// A grant decides only ReadContent, EditContent and PurgeTrash, and only while the
// space is writable; every other action is the roles' alone.
struct ReachGrant {
  std::vector<std::string> via_spaces;
  bool read = false;
  bool write = false;
  bool read_write = false;
  bool drop_box_operation = false;
  bool drop_box_reads = false;
};

struct WorkspaceAccess {
  WorkspaceRecord record;
  bool platform_admin = false;  // acting as a person, not a service identity
  bool read_only = false;       // archived (or deleted)
  bool shared_import = false;   // an import space whose agents other spaces use
  std::optional<ReachGrant> reach;
  std::optional<UserRole> organisation_role;      // none outside the space's organisation
  std::optional<WorkspaceRole> workspace_role;  // none for a non-member
};

// Blocking: at most a space read and a membership read.
[[nodiscard]] Result<WorkspaceAccess> resolve_workspace_access(const AppState& state, const Principal& caller,
                                                               std::string_view organisation_id,
                                                               std::string_view workspace_id);
[[nodiscard]] Result<void> check_workspace_action(const WorkspaceAccess& access, WorkspaceAction action);
[[nodiscard]] Result<WorkspaceAccess> authorize_workspace(const AppState& state, const Principal& caller,
                                                          std::string_view organisation_id,
                                                          std::string_view workspace_id, WorkspaceAction action);
[[nodiscard]] bool workspace_action_allowed(const WorkspaceAccess& access, WorkspaceAction action);

// The space when it exists and is live, else none.
[[nodiscard]] Result<std::optional<WorkspaceRecord>> workspace_deletion_state(const AppState& state,
                                                                              std::string_view organisation_id,
                                                                              std::string_view workspace_id);
// A space with a recorded deletion is not live. A share space is not live either once
// its parent is deleted; no share spaces exist until app links do.
[[nodiscard]] Result<bool> is_workspace_live(const AppState& state, const WorkspaceRecord& record);

// The organisation's shared import spaces: the import-list entries marked as having
// been the default import, and the default import. Empty until packages exist.
[[nodiscard]] Result<std::set<std::string, std::less<>>> shared_import_workspace_ids(
    const AppState& state, std::string_view organisation_id);

// 404 `not_found` "space not found".
[[nodiscard]] AppError workspace_not_found();

}  // namespace rux
