#include "core/domain/files/download.hpp"

#include <algorithm>
#include <boost/json.hpp>

#include "core/app_state.hpp"
#include "core/domain/files/entry_loading.hpp"
#include "core/domain/reach/reachable_space.hpp"
#include "core/store/content_store.hpp"

namespace rux {

AppError file_scan_error(ScanStatus status) {
  switch (status) {
    case ScanStatus::Infected:
      return AppError::make(409, "file_quarantined", "this file contains malware and is quarantined");
    case ScanStatus::Failed:
      return AppError::make(409, "file_scan_failed", "this file couldn't be scanned for malware");
    case ScanStatus::Scanning:
    case ScanStatus::Clean:
      break;
  }
  return AppError::make(409, "file_scanning", "this file is being scanned for malware; try again in a few seconds");
}

AppError storage_unavailable_error() {
  return AppError::make(503, "storage_unavailable", "file storage is temporarily unavailable, try again shortly");
}

AppError range_not_satisfiable_error(std::uint64_t size) {
  return AppError::make(416, "range_not_satisfiable", "the file has " + std::to_string(size) + " bytes")
      .with_details(boost::json::object{{"size_bytes", size}});
}

Result<VersionContent> files_read_version_range(const AppState& state, std::string_view organisation_id,
                                                const FileRecord& file, std::optional<std::int32_t> number,
                                                std::optional<AskedRange> range) {
  if (!number) {
    if (!file.served_version) return std::unexpected(file_scan_error(file.scan_status));
    number = file.served_version;
  }
  auto found = state.stores.content->get_file_version(organisation_id, file.id, *number);
  if (!found) return std::unexpected(store::store_error_to_app_error(std::move(found.error())));
  if (!*found) return std::unexpected(AppError::not_found("version"));
  FileVersionRecord version = std::move(**found);
  if (version.scan_status != ScanStatus::Clean) return std::unexpected(file_scan_error(version.scan_status));

  const std::uint64_t size = static_cast<std::uint64_t>(std::max<std::int64_t>(version.size_bytes, 0));
  std::optional<blob::BlobRange> served;
  if (range) {
    const std::uint64_t last = range->last.value_or(UINT64_MAX);
    if (range->first >= size || last < range->first) {
      return std::unexpected(range_not_satisfiable_error(size));
    }
    served = blob::BlobRange{range->first, std::min(last, size - 1)};
  }
  if (!state.blobs) return std::unexpected(AppError::internal());
  auto object = state.blobs->get(version.object_key, served);
  if (!object) {
    if (object.error().kind() == blob::BlobError::Kind::NotFound) {
      return std::unexpected(AppError::not_found("version"));
    }
    return std::unexpected(storage_unavailable_error());
  }
  return VersionContent{std::move(version), std::move(object->body), served, size};
}

Result<OpenedContent> files_open_content(const AppState& state, const Principal& caller,
                                         std::string_view organisation_id, std::string_view workspace_id,
                                         std::string_view file_id, std::optional<std::int32_t> version,
                                         std::optional<AskedRange> range) {
  auto access = resolve_reachable_space(state, caller, organisation_id, workspace_id, WorkspaceAction::ReadContent,
                                        /*drop_box_operation=*/false);
  if (!access) return std::unexpected(std::move(access.error()));
  if (file_id.starts_with("ext.")) return std::unexpected(AppError::not_found("file"));
  if (auto reach = load_entry_in_reach(state, *access, file_id, "file"); !reach)
    return std::unexpected(std::move(reach.error()));
  auto loaded = load_file_entry(state, organisation_id, workspace_id, file_id);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  auto read = files_read_version_range(state, organisation_id, loaded->first, version, range);
  if (!read) return std::unexpected(std::move(read.error()));
  return OpenedContent{.version_id = read->version.id,
                       .version = read->version.version,
                       .content_type = read->version.content_type,
                       .file_name = loaded->first.name,
                       .size = read->size,
                       .range = read->range,
                       .body = std::move(read->body)};
}

}  // namespace rux
