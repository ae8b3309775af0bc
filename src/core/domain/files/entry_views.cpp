#include "core/domain/files/entry_views.hpp"

#include <algorithm>

#include "base/record_codec_impl.hpp"

RUX_RECORD_CODEC(rux::PathSegment)
RUX_RECORD_CODEC(rux::EntryCapabilities)
RUX_RECORD_CODEC(rux::EntryConnector)
RUX_RECORD_CODEC(rux::FolderEntryView)
RUX_RECORD_CODEC(rux::FileEntryView)
RUX_RECORD_CODEC(rux::EntryListItem)
RUX_RECORD_CODEC(rux::ConnectorFolderState)
RUX_RECORD_CODEC(rux::EntryList)
RUX_RECORD_CODEC(rux::TrashItem)

namespace rux {

std::vector<PathSegment> entry_path_segments(std::string_view space_name, const FolderChain& chain) {
  std::vector<PathSegment> path;
  path.reserve(chain.size() + 1);
  path.push_back({std::string(kRootFolderId), std::string(space_name)});
  for (const FolderRecord& f : chain) path.push_back({f.id, f.name});
  return path;
}

EntryCapabilities entry_capabilities(const FolderChain& chain, const WorkspaceAccess& access) {
  const bool w = workspace_action_allowed(access, WorkspaceAction::EditContent);
  const bool r = workspace_action_allowed(access, WorkspaceAction::ReadContent);
  // A mount is removed by unmounting it, and its content is the drive's.
  if (!chain.empty() && chain.back().source == kSourceConnector)
    return {.write = w, .rename = w, .move = w, .trash = false, .versions = false, .restore_version = false,
            .download = false};
  if (std::any_of(chain.begin(), chain.end(), [](const FolderRecord& f) { return f.source != kSourceRux; }))
    return {};
  return {.write = w, .rename = w, .move = w, .trash = w, .versions = r, .restore_version = w, .download = r};
}

FolderEntryView rux_folder_view(const FolderChain& chain, std::string_view space_name, const WorkspaceAccess& access) {
  const FolderRecord& f = chain.back();
  return FolderEntryView{.id = f.id,
                         .workspace_id = f.workspace_id,
                         .parent_id = f.parent_id,
                         .name = f.name,
                         .path = entry_path_segments(space_name, chain),
                         .source = std::string(f.source == kSourceConnector ? kSourceConnector : kSourceRux),
                         .connector = std::nullopt,
                         .capabilities = entry_capabilities(chain, access),
                         .revision = static_cast<std::int64_t>(f.revision),
                         .created_by = f.created_by,
                         .created_at = f.created_at,
                         .updated_at = f.updated_at};
}

FileEntryView rux_file_view(const FileRecord& file, const FolderChain& parent_chain, std::string_view space_name,
                            const WorkspaceAccess& access) {
  return FileEntryView{.id = file.id,
                       .workspace_id = file.workspace_id,
                       .parent_id = file.parent_id,
                       .name = file.name,
                       .path = entry_path_segments(space_name, parent_chain),
                       .source = std::string(kSourceRux),
                       .connector = std::nullopt,
                       .capabilities = entry_capabilities(parent_chain, access),
                       .size_bytes = file.size_bytes,
                       .content_type = file.content_type,
                       .current_version = file.current_version,
                       .current_version_id = file.current_version_id,
                       .served_version = file.served_version,
                       .served_version_id = file.served_version_id,
                       .scan_status = file.scan_status,
                       .dimensions = std::nullopt,
                       .revision = static_cast<std::int64_t>(file.revision),
                       .status = file.status,
                       .created_by = file.created_by,
                       .created_at = file.created_at,
                       .updated_by = file.updated_by,
                       .updated_at = file.updated_at};
}

EntryListItem listing_item_view(const EntryRow& row) {
  EntryListItem item;
  item.kind = row.kind;
  item.id = row.id;
  item.name = row.name;
  item.parent_id = row.parent_id;
  item.updated_at = row.updated_at;
  item.updated_by = row.updated_by;
  if (row.kind == EntryKind::File) {
    if (row.size_bytes) item.size_bytes = static_cast<std::uint64_t>(std::max<std::int64_t>(*row.size_bytes, 0));
    item.content_type = row.content_type;
    item.scan_status = row.scan_status;
    item.available = row.has_served_version;
    item.current_version = row.current_version;
  }
  return item;
}

TrashItem trash_item_view(const TrashRecord& record, const FolderChain& original_chain, std::string_view space_name) {
  return TrashItem{.id = record.id,
                   .kind = record.kind,
                   .name = record.name,
                   .original_parent_id = record.original_parent_id,
                   .original_path = entry_path_segments(space_name, original_chain),
                   .trashed_by = record.trashed_by,
                   .trashed_at = record.trashed_at,
                   .purge_after = record.purge_after};
}

std::string folder_entry_to_plain_json(const FolderEntryView& view) { return write_record_sorted(view); }
std::string file_entry_to_plain_json(const FileEntryView& view) { return write_record_sorted(view); }

}  // namespace rux
