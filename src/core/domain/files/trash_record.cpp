#include "core/domain/files/trash_record.hpp"

#include <string>

namespace rux {

TrashRecord build_trash_record(const Clock& clock, std::string_view organisation_id, std::string_view workspace_id,
                               std::string_view entry_id, EntryKind kind, std::string_view name,
                               std::string_view original_parent_id, std::string_view trashed_by,
                               std::int64_t retention_days) {
  return build_trash_record(clock.now(), organisation_id, workspace_id, entry_id, kind, name, original_parent_id,
                            trashed_by, retention_days);
}

TrashRecord build_trash_record(Timestamp trashed_at, std::string_view organisation_id, std::string_view workspace_id,
                               std::string_view entry_id, EntryKind kind, std::string_view name,
                               std::string_view original_parent_id, std::string_view trashed_by,
                               std::int64_t retention_days) {
  return TrashRecord{.organisation_id = std::string(organisation_id),
                     .workspace_id = std::string(workspace_id),
                     .trashed_at = trashed_at,
                     .id = std::string(entry_id),
                     .kind = kind,
                     .name = std::string(name),
                     .original_parent_id = std::string(original_parent_id),
                     .trashed_by = std::string(trashed_by),
                     .purge_after = trashed_at.plus_seconds(retention_days * 86'400)};
}

}  // namespace rux
