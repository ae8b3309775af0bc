// The rules of the space store that do not depend on how records are kept: the name
// claims a write moves, when an update is stale, the two merges of the deletion steps
// and the guard of each step.
//
// Both WorkspaceStore back ends apply them inside the one critical section of a write
// (a SQLite transaction, or the in-memory store's lock): read the stored space, ask
// these functions, write what they answer. They touch nothing but their arguments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/time.hpp"
#include "records/workspace_record.hpp"

namespace rux::store {

// The claim key of a space name: composed normal form, then the Unicode lower case, so
// names that differ only in case or in composed versus decomposed letters are one name.
[[nodiscard]] std::string workspace_name_key(std::string_view name);

// The claims a write of `record` over `stored` (none for a new space) moves: the key
// of the record's name is claimed; the stored name's key, when it differs, is released
// (only while this space holds it).
struct NameClaimMove {
  std::string claim;
  std::optional<std::string> release;
};
[[nodiscard]] NameClaimMove name_claim_move(const WorkspaceRecord& record, const std::optional<WorkspaceRecord>& stored);

// An update is stale when the stored space's revision is not below the record's: the
// caller read an older space, or repeats a write already applied.
[[nodiscard]] bool workspace_update_is_stale(const WorkspaceRecord& record, const std::optional<WorkspaceRecord>& stored);

// The record an update writes: the caller's, keeping the stored deletion when the
// caller's has none (only a restore clears a deletion).
[[nodiscard]] WorkspaceRecord record_for_update(WorkspaceRecord record, const std::optional<WorkspaceRecord>& stored);

// The stored space with `status`, `revision`, `updated_at` and `archived_at` taken from
// the caller's record and no deletion; name, description and every other field stay as
// stored, so a change made to them since the caller read the space survives.
[[nodiscard]] WorkspaceRecord space_record_for_write(const WorkspaceRecord& caller, const WorkspaceRecord& stored);
// The same, with the caller's deletion (none when the caller's record has none).
[[nodiscard]] WorkspaceRecord space_record_for_write_keeping_deletion(const WorkspaceRecord& caller,
                                                                      const WorkspaceRecord& stored);

// The outcome of a guarded deletion step: whether it answers applied, and the record
// to write with its events (none: nothing is written and no event recorded).
struct GuardedStep {
  bool applied = false;
  std::optional<WorkspaceRecord> write;
};

// Marking deleted: a live space at the expected revision takes the caller's deletion;
// on a space already deleted, a repeat of the very state stored answers applied and
// writes nothing. A record without a deletion, or a missing space, is not applied.
[[nodiscard]] GuardedStep mark_deleted_step(const WorkspaceRecord& record, std::int64_t expected_revision,
                                            const std::optional<WorkspaceRecord>& stored);

// Restoring: applied while the stored purge time is the expected one (none for a live
// space), to the nanosecond.
[[nodiscard]] GuardedStep restore_step(const WorkspaceRecord& record, std::optional<Timestamp> expected_purge_after,
                                       const std::optional<WorkspaceRecord>& stored);

// Purging: allowed while both the record and the stored space carry deletions with the
// same purge time and the stored name is still the record's, byte for byte.
[[nodiscard]] bool purge_allowed(const WorkspaceRecord& record, const std::optional<WorkspaceRecord>& stored);

}  // namespace rux::store
