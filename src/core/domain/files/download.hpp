// Reading the bytes of one version of a file of a space, whole or as a byte range.
//
// Only clean versions are read: the version asked for, or else the file's served
// version (its newest clean one). The caller has checked the caller's access and loaded
// the file. The content is a stream from the blob store, never held whole.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/app_error.hpp"
#include "core/blob/blob_store.hpp"
#include "records/file_records.hpp"

namespace rux {

struct AppState;
struct Principal;

struct VersionContent {
  FileVersionRecord version;
  blob::BlobBodyPtr body;
  std::optional<blob::BlobRange> range;  // the range served, when one was asked for
  std::uint64_t size = 0;                // of the whole version
};

// 409 `file_scanning`, `file_quarantined` or `file_scan_failed` by the status.
[[nodiscard]] AppError file_scan_error(ScanStatus status);

// 503 `storage_unavailable`: the blob store failed other than by a missing object.
[[nodiscard]] AppError storage_unavailable_error();

// 416 `range_not_satisfiable` "the file has <size> bytes", details {"size_bytes"}.
[[nodiscard]] AppError range_not_satisfiable_error(std::uint64_t size);

// A range has a first position and, unless it runs to the end, a last one.
struct AskedRange {
  std::uint64_t first = 0;
  std::optional<std::uint64_t> last;
};

// Blocking: one version read and the blob open. A range that starts at or after the
// size, or ends before it starts, is range_not_satisfiable_error.
[[nodiscard]] Result<VersionContent> files_read_version_range(const AppState& state, std::string_view organisation_id,
                                                              const FileRecord& file,
                                                              std::optional<std::int32_t> version,
                                                              std::optional<AskedRange> range);

// What a download serves: one clean version of a file, whole or a byte range of it.
struct OpenedContent {
  std::string version_id;
  std::int32_t version = 0;
  std::string content_type;
  std::string file_name;
  std::uint64_t size = 0;                // of the whole version
  std::optional<blob::BlobRange> range;  // the range served, last clamped to size - 1
  blob::BlobBodyPtr body;
};

// Opening a file's content for a caller: the space resolved for reading, the drop-box
// reading rule, the file, then files_read_version_range. Drive files are not served
// here yet: they answer 404 like a missing file. Blocking.
[[nodiscard]] Result<OpenedContent> files_open_content(const AppState& state, const Principal& caller,
                                                       std::string_view organisation_id,
                                                       std::string_view workspace_id, std::string_view file_id,
                                                       std::optional<std::int32_t> version,
                                                       std::optional<AskedRange> range);

}  // namespace rux
