// Adding a version to an existing file of the space's own tree.
//
//   files_write_version  the drop-box rule (a space writing through a connection changes
//                        only what it created: 403 `drop_box_forbidden`), the file
//                        (404), a stale `base` (412 `version_conflict`, before a byte of
//                        the body is read), the upload, then the next version number:
//                        claimed up to three times when no `base` was given, once when
//                        one was. The file, the new version (`scanning`), its listing
//                        row, the pending scan and `file.version_created` commit as one
//                        change set; the file's served version stays until the scan
//                        marks the new version clean. The set holds only while the
//                        file keeps the revision it was read at: when another writer
//                        changed it meanwhile (a scan's verdict, a rename), it is read
//                        again and the set rebuilt while the base is still current.
//                        A failure releases the claimed number and discards the upload.
// The caller has admitted the upload (upload.hpp) and holds its slot.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/app_error.hpp"
#include "core/blob/blob_store.hpp"
#include "core/domain/files/entry_views.hpp"
#include "core/domain/spaces/space_access.hpp"
#include "core/store/content_store.hpp"

namespace rux {

struct AppState;
struct Principal;
struct WorkspaceAccess;

struct VersionWrite {
  std::string_view file_id;
  std::optional<std::string_view> base;  // the version id the new content is based on
  std::optional<std::string> declared_type;
  std::uint64_t declared_length = 0;
  blob::BlobBodyPtr body;
  FileVersionSource source = FileVersionSource::Upload;
};

struct UploadReceipt;

// "orgs/<organisation>/files/<file>/<version>".
[[nodiscard]] std::string new_version_object_key(std::string_view organisation_id, std::string_view file_id,
                                                 std::string_view version_id);

// A new version in `scanning` of what `receipt` stored, written by `author_id` now; the
// declared type is kept only when it is not blank.
[[nodiscard]] FileVersionRecord build_version_record(std::string_view organisation_id, std::string_view file_id,
                                                     std::int32_t number, std::string_view version_id,
                                                     const UploadReceipt& receipt,
                                                     const std::optional<std::string>& declared_type,
                                                     FileVersionSource source, std::string_view author_id,
                                                     Timestamp now);

// The expectation that holds a change set back unless the file still has the revision
// it was read at.
[[nodiscard]] store::change::ExpectRevision expect_revision(const FileRecord& read);

// What a new version holds until its change set commits: its claimed number and the
// object its content was stored under.
struct NewVersionHold {
  std::string_view organisation_id;
  std::string_view workspace_id;
  std::string_view file_id;
  std::int32_t number = 0;
  std::string_view version_id;
  std::string_view object_key;
};

// After a new version's change set did not apply (`applied` failed, or came back stale
// because another writer changed the file between its read and the write), the file
// read again, to build the set anew: while the version the new one is based on (`base`,
// when the write named one) is still the current one, no version numbered as the new
// one or later has landed, and on fewer than three tries. Otherwise the failure, or 412
// `version_conflict` naming the version now current (or the file's 404 when it is
// gone), with the number released and the stored object discarded.
[[nodiscard]] Result<std::pair<FileRecord, FolderChain>> reload_for_new_version(
    const AppState& state, store::StoreResult<store::ContentApplyOutcome> applied, const NewVersionHold& hold,
    std::optional<std::string_view> base, int tries);

// Blocking: the reads, the upload, the claims and one change set.
[[nodiscard]] Result<FileEntryView> files_write_version(const AppState& state, const Principal& caller,
                                                       const WorkspaceAccess& access, VersionWrite write);

// The version id an If-Match value names: white space trimmed, a leading "W/" and every
// double quote at either end dropped. What is then empty, or "*", names no version: a
// save must say which version it started from.
[[nodiscard]] std::optional<std::string> parse_content_if_match(std::string_view value);

// A file about to get new content, as a save or a restore finds it: the space resolved
// for writing, the drop-box rule (403 `drop_box_forbidden`), If-Match naming a version
// (428 `precondition_required` without one), the file (404) and the stale-edit check
// (412 `version_conflict`), in that order.
struct ContentWriteTarget {
  WorkspaceAccess access;
  FileRecord file;
  FolderChain parent_chain;
  std::string base;  // the version id If-Match named, the file's current one
};
[[nodiscard]] Result<ContentWriteTarget> open_content_write(const AppState& state, const Principal& caller,
                                                            std::string_view organisation_id,
                                                            std::string_view workspace_id, std::string_view file_id,
                                                            std::optional<std::string_view> if_match);

// Saving new content over a file of the space: the space resolved for writing, the
// drop-box rule, If-Match naming a version required (428 `precondition_required`), the
// file and the stale-edit check, the upload admission, then files_write_version.
// Blocking.
[[nodiscard]] Result<FileEntryView> files_write_content(const AppState& state, const Principal& caller,
                                                       std::string_view organisation_id,
                                                       std::string_view workspace_id, std::string_view file_id,
                                                       std::optional<std::string_view> if_match,
                                                       std::optional<std::string> declared_type,
                                                       std::optional<std::uint64_t> declared_length,
                                                       blob::BlobBodyPtr body);

}  // namespace rux
