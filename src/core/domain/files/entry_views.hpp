// The JSON shapes files answers are built from: a folder, a file, with their path from
// the space's top level and what the caller may do with them (EntryCapabilities), so a
// client can show or hide actions without asking again.
//
// Answers list their keys in ascending byte order and write `workspace_id` twice, as
// `space_id` too (the answer writer does both); the plain form inside `details.current`
// of a 412 answer has `workspace_id` alone. No field is ever written as null: an absent
// optional leaves its key out. The entity tag of an entry is "r{revision}" in quotes.
//
// The builders read no store: they take the loaded records and the caller's access.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/record_codec.hpp"
#include "base/time.hpp"
#include "core/domain/files/entry_loading.hpp"
#include "records/enums.hpp"
#include "records/file_records.hpp"

namespace rux {

inline constexpr std::string_view kSourceRux = "rux";
inline constexpr std::string_view kSourceConnector = "connector";

struct PathSegment {
  std::string id;  // "root" for the space's top level
  std::string name;
  friend bool operator==(const PathSegment&, const PathSegment&) = default;
};
constexpr auto describe(codec::Tag<PathSegment>) {
  return codec::record("PathSegment", codec::field("id", &PathSegment::id), codec::field("name", &PathSegment::name));
}

struct EntryCapabilities {
  bool write = false;
  bool rename = false;
  bool move = false;
  bool trash = false;
  bool versions = false;
  bool restore_version = false;
  bool download = false;
  friend bool operator==(const EntryCapabilities&, const EntryCapabilities&) = default;
};
constexpr auto describe(codec::Tag<EntryCapabilities>) {
  using C = EntryCapabilities;
  using codec::field;
  return codec::record("EntryCapabilities", field("write", &C::write), field("rename", &C::rename),
                       field("move", &C::move), field("trash", &C::trash), field("versions", &C::versions),
                       field("restore_version", &C::restore_version), field("download", &C::download));
}

// What an entry of a mounted drive says about its drive.
struct EntryConnector {
  std::string provider;  // "microsoft", "google", "fake"
  std::string mount_id;
  std::optional<std::string> web_url;
  bool native_document = false;
  std::optional<std::string> native_type;
  std::vector<std::string> export_formats;
  friend bool operator==(const EntryConnector&, const EntryConnector&) = default;
};
constexpr auto describe(codec::Tag<EntryConnector>) {
  using C = EntryConnector;
  using codec::field;
  return codec::record("EntryConnector", field("provider", &C::provider), field("mount_id", &C::mount_id),
                       field("web_url", &C::web_url).omit_if_none(),
                       field("native_document", &C::native_document),
                       field("native_type", &C::native_type).omit_if_none(),
                       field("export_formats", &C::export_formats).omit_if_empty());
}

struct FolderEntryView {
  std::string id;
  std::string workspace_id;
  std::string parent_id;
  std::string name;
  std::vector<PathSegment> path;  // the root, then every folder down to this one
  std::string source;
  std::optional<EntryConnector> connector;
  EntryCapabilities capabilities;
  std::int64_t revision = 0;
  std::string created_by;
  Timestamp created_at;
  Timestamp updated_at;
  friend bool operator==(const FolderEntryView&, const FolderEntryView&) = default;
};
constexpr auto describe(codec::Tag<FolderEntryView>) {
  using V = FolderEntryView;
  using codec::field;
  return codec::record("FolderEntryView", field("id", &V::id), field("workspace_id", &V::workspace_id),
                       field("parent_id", &V::parent_id), field("name", &V::name), field("path", &V::path),
                       field("source", &V::source), field("connector", &V::connector).omit_if_none(),
                       field("capabilities", &V::capabilities), field("revision", &V::revision),
                       field("created_by", &V::created_by), field("created_at", &V::created_at),
                       field("updated_at", &V::updated_at));
}

struct FileEntryView {
  std::string id;
  std::string workspace_id;
  std::string parent_id;
  std::string name;
  std::vector<PathSegment> path;  // the root, then every folder down to the parent
  std::string source;
  std::optional<EntryConnector> connector;
  EntryCapabilities capabilities;
  std::uint64_t size_bytes = 0;
  std::string content_type;
  std::int32_t current_version = 1;
  std::string current_version_id;
  std::optional<std::int32_t> served_version;
  std::optional<std::string> served_version_id;
  ScanStatus scan_status = ScanStatus::Scanning;
  std::optional<ImageDimensions> dimensions;  // only the single-file read fills it in
  std::int64_t revision = 0;
  FileStatus status = FileStatus::Active;
  std::string created_by;
  Timestamp created_at;
  std::string updated_by;
  Timestamp updated_at;
  friend bool operator==(const FileEntryView&, const FileEntryView&) = default;
};
constexpr auto describe(codec::Tag<FileEntryView>) {
  using V = FileEntryView;
  using codec::field;
  return codec::record(
      "FileEntryView", field("id", &V::id), field("workspace_id", &V::workspace_id),
      field("parent_id", &V::parent_id), field("name", &V::name), field("path", &V::path),
      field("source", &V::source), field("connector", &V::connector).omit_if_none(),
      field("capabilities", &V::capabilities), field("size_bytes", &V::size_bytes),
      field("content_type", &V::content_type), field("current_version", &V::current_version),
      field("current_version_id", &V::current_version_id), field("served_version", &V::served_version).omit_if_none(),
      field("served_version_id", &V::served_version_id).omit_if_none(), field("scan_status", &V::scan_status),
      field("dimensions", &V::dimensions).omit_if_none(), field("revision", &V::revision),
      field("status", &V::status), field("created_by", &V::created_by), field("created_at", &V::created_at),
      field("updated_by", &V::updated_by), field("updated_at", &V::updated_at));
}

// One row of a folder listing. The file-only members are left out for a folder, and for
// a file whose source did not supply them.
struct EntryListItem {
  EntryKind kind = EntryKind::File;
  std::string id;
  std::string name;
  std::string parent_id;
  Timestamp updated_at;
  std::optional<std::string> updated_by;
  std::optional<std::uint64_t> size_bytes;
  std::optional<std::string> content_type;
  std::optional<ScanStatus> scan_status;
  std::optional<bool> available;  // a clean version can be opened
  std::optional<std::int32_t> current_version;
  std::optional<EntryConnector> connector;
  // Only the rows the name search answers: where the entry lies, down to its parent.
  std::optional<std::vector<PathSegment>> path;
  friend bool operator==(const EntryListItem&, const EntryListItem&) = default;
};
constexpr auto describe(codec::Tag<EntryListItem>) {
  using V = EntryListItem;
  using codec::field;
  return codec::record("EntryListItem", field("kind", &V::kind), field("id", &V::id), field("name", &V::name),
                       field("parent_id", &V::parent_id), field("updated_at", &V::updated_at),
                       field("updated_by", &V::updated_by).omit_if_none(),
                       field("size_bytes", &V::size_bytes).omit_if_none(),
                       field("content_type", &V::content_type).omit_if_none(),
                       field("scan_status", &V::scan_status).omit_if_none(),
                       field("available", &V::available).omit_if_none(),
                       field("current_version", &V::current_version).omit_if_none(),
                       field("connector", &V::connector).omit_if_none(), field("path", &V::path).omit_if_none());
}

// Whether the caller can see into a listed drive folder.
struct ConnectorFolderState {
  std::string provider;
  std::string mount_id;
  std::string access;  // "connected", "provider_disabled", "no_service_access"
  std::optional<std::string> web_url;
  friend bool operator==(const ConnectorFolderState&, const ConnectorFolderState&) = default;
};
constexpr auto describe(codec::Tag<ConnectorFolderState>) {
  using V = ConnectorFolderState;
  using codec::field;
  return codec::record("ConnectorFolderState", field("provider", &V::provider), field("mount_id", &V::mount_id),
                       field("access", &V::access), field("web_url", &V::web_url).omit_if_none());
}

// A page of a folder listing; `parent` is left out when the root is listed.
struct EntryList {
  std::vector<EntryListItem> items;
  std::optional<std::string> next_cursor;
  std::optional<FolderEntryView> parent;
  std::vector<PathSegment> path;
  std::optional<ConnectorFolderState> connector;
  friend bool operator==(const EntryList&, const EntryList&) = default;
};
constexpr auto describe(codec::Tag<EntryList>) {
  using V = EntryList;
  using codec::field;
  return codec::record("EntryList", field("items", &V::items), field("next_cursor", &V::next_cursor).omit_if_none(),
                       field("parent", &V::parent).omit_if_none(), field("path", &V::path),
                       field("connector", &V::connector).omit_if_none());
}

struct TrashItem {
  std::string id;
  EntryKind kind = EntryKind::File;
  std::string name;
  std::string original_parent_id;
  std::vector<PathSegment> original_path;
  std::string trashed_by;
  Timestamp trashed_at;
  Timestamp purge_after;
  friend bool operator==(const TrashItem&, const TrashItem&) = default;
};
constexpr auto describe(codec::Tag<TrashItem>) {
  using V = TrashItem;
  using codec::field;
  return codec::record("TrashItem", field("id", &V::id), field("kind", &V::kind), field("name", &V::name),
                       field("original_parent_id", &V::original_parent_id),
                       field("original_path", &V::original_path), field("trashed_by", &V::trashed_by),
                       field("trashed_at", &V::trashed_at), field("purge_after", &V::purge_after));
}

// The root segment named after the space, then one segment per folder of the chain.
[[nodiscard]] std::vector<PathSegment> entry_path_segments(std::string_view space_name, const FolderChain& chain);

// Of an entry of the space's own tree, given its chain (a folder's own, a file's
// parent's): nothing below a drive mount; a mount folder only writes, renames and moves.
[[nodiscard]] EntryCapabilities entry_capabilities(const FolderChain& chain, const WorkspaceAccess& access);

// `chain` ends with the folder itself.
[[nodiscard]] FolderEntryView rux_folder_view(const FolderChain& chain, std::string_view space_name,
                                              const WorkspaceAccess& access);
[[nodiscard]] FileEntryView rux_file_view(const FileRecord& file, const FolderChain& parent_chain,
                                          std::string_view space_name, const WorkspaceAccess& access);

// A listing row of the space's own tree.
[[nodiscard]] EntryListItem listing_item_view(const EntryRow& row);
// `original_chain` is the chain of the folder the entry was in.
[[nodiscard]] TrashItem trash_item_view(const TrashRecord& record, const FolderChain& original_chain,
                                        std::string_view space_name);

// The plain form, without the `space_id` alias the answer writer adds
// (http::answer_json): the `details.current` of a 412 answer.
[[nodiscard]] std::string folder_entry_to_plain_json(const FolderEntryView& view);
[[nodiscard]] std::string file_entry_to_plain_json(const FileEntryView& view);

}  // namespace rux
