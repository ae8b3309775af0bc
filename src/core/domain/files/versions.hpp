// A file's version history and bringing an older version back.
//
//   files_list_versions    read access (a viewer may list), the reach over the file, the
//                          file (404, trashed ones too), then the page: 25 by default,
//                          newest first, resumed below the last number seen.
//   files_restore_version  write access, the drop-box rule, If-Match naming the current
//                          version (428 without one, 412 when stale), the old version
//                          (404), clean only (409 `version_not_clean`), the storage limit,
//                          the next number claimed, the content copied inside the blob
//                          store, then the file, the new version, its served mark and the
//                          listing row commit as one change set with
//                          `file.version_created`, rebuilt on the file as stored when
//                          another writer changed it in between, while the If-Match
//                          version is still current (else 412 `version_conflict`).
//
// History is never rewritten: a restore copies the old content into a new version.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"
#include "base/record_codec.hpp"
#include "base/time.hpp"
#include "core/store/page.hpp"
#include "core/domain/files/entry_views.hpp"
#include "records/enums.hpp"
#include "records/file_records.hpp"

namespace rux {

struct AppState;
struct Principal;

struct FileVersionAuthor {
  std::string id;
  AuthorKind kind = AuthorKind::User;
  std::string display_name;
  friend bool operator==(const FileVersionAuthor&, const FileVersionAuthor&) = default;
};
constexpr auto describe(codec::Tag<FileVersionAuthor>) {
  using V = FileVersionAuthor;
  using codec::field;
  return codec::record("FileVersionAuthor", field("id", &V::id), field("kind", &V::kind),
                       field("display_name", &V::display_name));
}

struct FileVersion {
  std::string id;  // also the content tag expected in If-Match
  std::int32_t version = 0;
  std::uint64_t size_bytes = 0;
  std::string sha256;
  std::string content_type;
  FileVersionSource source = FileVersionSource::Upload;
  std::optional<std::string> source_app;
  std::optional<std::int32_t> restored_from;
  FileVersionAuthor author;
  ScanStatus scan_status = ScanStatus::Scanning;
  std::optional<std::string> scan_detail;
  std::optional<ImageDimensions> dimensions;
  Timestamp created_at;
  friend bool operator==(const FileVersion&, const FileVersion&) = default;
};
constexpr auto describe(codec::Tag<FileVersion>) {
  using V = FileVersion;
  using codec::field;
  return codec::record("FileVersion", field("id", &V::id), field("version", &V::version),
                       field("size_bytes", &V::size_bytes), field("sha256", &V::sha256),
                       field("content_type", &V::content_type), field("source", &V::source),
                       field("source_app", &V::source_app).omit_if_none(),
                       field("restored_from", &V::restored_from).omit_if_none(), field("author", &V::author),
                       field("scan_status", &V::scan_status), field("scan_detail", &V::scan_detail).omit_if_none(),
                       field("dimensions", &V::dimensions).omit_if_none(), field("created_at", &V::created_at));
}

struct FileVersionList {
  std::vector<FileVersion> items;
  std::optional<std::string> next_cursor;
  friend bool operator==(const FileVersionList&, const FileVersionList&) = default;
};
constexpr auto describe(codec::Tag<FileVersionList>) {
  using V = FileVersionList;
  using codec::field;
  return codec::record("FileVersionList", field("items", &V::items),
                       field("next_cursor", &V::next_cursor).omit_if_none());
}

// Who is looking, and the author names already read in this request: a user author
// costs one read however many of the versions it wrote.
struct VersionViewContext {
  std::string caller_id;
  bool caller_is_admin = false;
  std::map<std::string, std::string, std::less<>> author_names;
};

// A scan's detail names a signature or a failure: only the space's admins and the
// version's own author see it. Reads the author's user once per context.
[[nodiscard]] Result<FileVersion> file_version_view(const AppState& state, const FileVersionRecord& record,
                                                    VersionViewContext& context);

// The page size of a files list: 25 when absent, else 1 to 100 (422 "limit must be
// between 1 and 100"); the cursor is each list's own.
[[nodiscard]] Result<store::PageRequest> checked_page_limit(std::optional<std::uint32_t> limit);

// Blocking. The page is read after the file is found, so a bad limit on a missing
// file answers 404.
[[nodiscard]] Result<FileVersionList> files_list_versions(const AppState& state, const Principal& caller,
                                                          std::string_view organisation_id,
                                                          std::string_view workspace_id, std::string_view file_id,
                                                          std::optional<std::uint32_t> limit,
                                                          const std::optional<std::string>& cursor);

// Blocking: the reads, the claim, one blob copy and one change set.
[[nodiscard]] Result<FileEntryView> files_restore_version(const AppState& state, const Principal& caller,
                                                         std::string_view organisation_id,
                                                         std::string_view workspace_id, std::string_view file_id,
                                                         std::int32_t version,
                                                         std::optional<std::string_view> if_match);

}  // namespace rux
