#include "core/store/workspace_rules.hpp"

#include <utility>

#include "records/file_records.hpp"

namespace rux::store {

std::string workspace_name_key(std::string_view name) { return name_key(name); }

NameClaimMove name_claim_move(const WorkspaceRecord& record, const std::optional<WorkspaceRecord>& stored) {
  NameClaimMove move{workspace_name_key(record.name), std::nullopt};
  if (stored && stored->name != record.name) {
    std::string old_key = workspace_name_key(stored->name);
    if (old_key != move.claim) move.release = std::move(old_key);
  }
  return move;
}

bool workspace_update_is_stale(const WorkspaceRecord& record, const std::optional<WorkspaceRecord>& stored) {
  return stored && stored->revision >= record.revision;
}

WorkspaceRecord record_for_update(WorkspaceRecord record, const std::optional<WorkspaceRecord>& stored) {
  if (!record.deletion && stored) record.deletion = stored->deletion;
  return record;
}

WorkspaceRecord space_record_for_write_keeping_deletion(const WorkspaceRecord& caller, const WorkspaceRecord& stored) {
  WorkspaceRecord out = stored;
  out.status = caller.status;
  out.revision = caller.revision;
  out.updated_at = caller.updated_at;
  out.archived_at = caller.archived_at;
  out.deletion = caller.deletion;
  return out;
}

WorkspaceRecord space_record_for_write(const WorkspaceRecord& caller, const WorkspaceRecord& stored) {
  WorkspaceRecord out = space_record_for_write_keeping_deletion(caller, stored);
  out.deletion.reset();
  return out;
}

GuardedStep mark_deleted_step(const WorkspaceRecord& record, std::int64_t expected_revision,
                              const std::optional<WorkspaceRecord>& stored) {
  if (!record.deletion || !stored) return {};
  WorkspaceRecord merged = space_record_for_write_keeping_deletion(record, *stored);
  if (stored->deletion) return {merged == *stored, std::nullopt};
  if (stored->revision != expected_revision) return {};
  return {true, std::move(merged)};
}

GuardedStep restore_step(const WorkspaceRecord& record, std::optional<Timestamp> expected_purge_after,
                         const std::optional<WorkspaceRecord>& stored) {
  if (!stored) return {};
  std::optional<Timestamp> current;
  if (stored->deletion) current = stored->deletion->purge_after;
  if (current != expected_purge_after) return {};
  return {true, space_record_for_write(record, *stored)};
}

bool purge_allowed(const WorkspaceRecord& record, const std::optional<WorkspaceRecord>& stored) {
  return record.deletion && stored && stored->deletion &&
         stored->deletion->purge_after == record.deletion->purge_after && stored->name == record.name;
}

}  // namespace rux::store
