// A new file from one uploaded body, in the space's own tree.
//
//   files_create_file  refuses, first check first: the space and the caller's right to
//                      write, the name, the parent folder, the upload admission (length,
//                      concurrent uploads), the name claim with the conflict rule; then
//                      streams the body into blob storage and commits the file, its
//                      first version (`scanning`), the listing row, the pending scan and
//                      `file.created` as one change set. The name claim is given back on
//                      every failure after it was taken, and the staged object is
//                      discarded when nothing came to own it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/app_error.hpp"
#include "core/blob/blob_store.hpp"
#include "core/domain/files/entry_views.hpp"

namespace rux {

struct AppState;
struct Principal;

enum class OnConflict { Fail, NewVersion, Rename };

struct UploadBody {
  std::optional<std::string> declared_type;
  std::optional<std::uint64_t> declared_length;
  blob::BlobBodyPtr body;
};

struct CreatedFile {
  FileEntryView view;
  bool created = true;  // false when the upload became the next version of a file
};

// The listing row of a file of the space's own tree.
[[nodiscard]] EntryRow file_listing_row(const FileRecord& file);

// Blocking: the access reads, the claims, the upload and one change set.
[[nodiscard]] Result<CreatedFile> files_create_file(const AppState& state, const Principal& caller,
                                                    std::string_view organisation_id, std::string_view workspace_id,
                                                    std::optional<std::string_view> parent_id, std::string_view name,
                                                    OnConflict on_conflict, UploadBody upload);

}  // namespace rux
