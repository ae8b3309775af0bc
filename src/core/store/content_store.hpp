// ContentStore: the file tree of a space. Folders, files and their versions, the
// listing rows of each folder, the reservation of a name inside a folder and of a
// version number inside a file, the trash, the text extracted from versions for search,
// the versions waiting for a scan, and stored objects waiting for clean-up.
//
// Reads answer copies and never fail for a missing key (none, or an empty list). Every
// change to the tree arrives as one change set (`apply_content_changes`): an ordered
// list of ContentChange elements and the outbox events they cause, applied whole or not
// at all. Callers reserve names and version numbers first through the claims, which
// answer the present holder as a value, never as a Conflict. The one thing a change set
// checks is what its ExpectRevision elements ask: a writer that read a file or folder
// and writes it back whole names the revision it read, and the set is answered Stale,
// with nothing written and no event committed, when another writer got there first.
// The rules both back ends share (what a put keeps, when a served version moves, what
// deleting a file takes with it) are in content_rules.hpp.
//
// Listing pages are keyset pages: the caller passes the last row of the previous page
// back as the position to continue after, and a page that comes back shorter than its
// limit is the last.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/time.hpp"
#include "base/time_text.hpp"
#include "core/store/store_error.hpp"
#include "proto/outbox_event.hpp"
#include "records/file_records.hpp"

namespace rux::store {

// The last listing row of the previous page of `list_children`.
struct ListingCursor {
  EntryKind kind = EntryKind::Folder;
  std::string name_key;
  std::string id;
};

// `search_entry_names` pages by (name_key, id) and answers (kind, name_key, id).
using NameCursor = WordCursor;
using NameMatch = WordHit;

// An entry of some space of an organisation: the answer and the cursor of
// `list_app_manifests`.
struct SpaceEntry {
  std::string workspace_id;
  std::string id;
  friend bool operator==(const SpaceEntry&, const SpaceEntry&) = default;
};
using SpaceEntryCursor = SpaceEntry;

// A trash entry whose purge falls on the day asked for.
struct DueTrashEntry {
  std::string organisation_id;
  std::string workspace_id;
  std::string id;
  EntryKind kind = EntryKind::File;
  CivilDate due_day{};
};

// The reservation of `name_key` inside folder `parent_id` for one entry.
struct NameClaim {
  std::string organisation_id;
  std::string workspace_id;
  std::string parent_id;
  std::string name_key;
  std::string entry_id;
  EntryKind kind = EntryKind::File;
};

// The entry that holds a name.
struct NameHolder {
  std::string entry_id;
  EntryKind kind = EntryKind::File;
  friend bool operator==(const NameHolder&, const NameHolder&) = default;
};

// The note that an entry of a space was created by another space reaching into it; it
// later lets the reaching space change only what it created there. Its key is the four
// texts, in this order.
struct DropBoxRecord {
  std::string organisation_id;
  std::string workspace_id;            // the space that holds the entry
  std::string reaching_workspace_id;  // the space that created it
  std::string entry_id;
  Timestamp created_at;
  EntryKind kind = EntryKind::File;
  friend bool operator==(const DropBoxRecord&, const DropBoxRecord&) = default;
};

// The sixteen kinds of change-set elements, in their fixed order.
namespace change {

struct PutFolder {
  FolderRecord folder;
};
// Stores the file; the served version stays what is stored (none for a new file).
struct PutFile {
  FileRecord file;
};
// Moves the file's served version up to `version`; never down, and nothing for a
// missing file.
struct MarkServed {
  std::string organisation_id;
  std::string workspace_id;
  std::string file_id;
  std::string version_id;
  std::int32_t version = 0;
};
struct PutFileVersion {
  FileVersionRecord version;
};
// A listing row is keyed by all of (organisation, space, parent, kind, name_key, id): a
// rename or a move deletes the old row and puts the new one.
struct PutListing {
  EntryRow row;
};
// Deletes the row with the same six key fields; the row's other fields play no part.
struct DeleteListing {
  EntryRow row;
};
struct PutTrash {
  TrashRecord entry;
};
struct DeleteTrash {
  std::string organisation_id;
  std::string workspace_id;
  std::string id;
};
struct PutPendingScan {
  PendingScan scan;
};
struct DeletePendingScan {
  std::string version_id;
};
// The folder row only: its listing row, trash entry and name claim stay.
struct DeleteFolder {
  std::string organisation_id;
  std::string workspace_id;
  std::string id;
};
// The file with everything that names it: its versions and version claims, its listing
// rows, its trash entry, its name claims and its search texts.
struct DeleteFile {
  std::string organisation_id;
  std::string workspace_id;
  std::string id;
};
// One version; its version claim stays, so the number is never handed out again.
struct DeleteFileVersion {
  std::string organisation_id;
  std::string file_id;
  std::int32_t version = 0;
};
// Kept by the space-graph store where that store keeps its records; nothing where it
// does not (the database).
struct NoteReachCreation {
  DropBoxRecord record;
};
// Frees a name as release_name does, inside the change set: an entry that leaves its
// folder (trash, rename, move) gives its name back with the write itself, so no error
// can follow a change that was made.
struct ReleaseName {
  NameClaim claim;
};
// Holds the whole set back unless the stored file or folder is there with `revision`.
// Every expectation of a set is checked against what is stored before any element of
// it runs, wherever it stands in the list.
struct ExpectRevision {
  std::string organisation_id;
  std::string workspace_id;
  std::string id;
  EntryKind kind = EntryKind::File;
  std::uint64_t revision = 0;
};

}  // namespace change

using ContentChange =
    std::variant<change::PutFolder, change::PutFile, change::MarkServed, change::PutFileVersion, change::PutListing,
                 change::DeleteListing, change::PutTrash, change::DeleteTrash, change::PutPendingScan,
                 change::DeletePendingScan, change::DeleteFolder, change::DeleteFile, change::DeleteFileVersion,
                 change::NoteReachCreation, change::ReleaseName, change::ExpectRevision>;
static_assert(std::variant_size_v<ContentChange> == 16);

// The answer of a change set that did not fail: applied whole, or held back whole
// because an entry it expected has moved on (or is gone) since the writer read it.
enum class ContentApplyOutcome {
  Applied,
  Stale,
};

class ContentStore {
 public:
  virtual ~ContentStore() = default;

  // 0
  [[nodiscard]] virtual StoreResult<std::optional<FolderRecord>> get_folder(std::string_view organisation_id,
                                                                            std::string_view workspace_id,
                                                                            std::string_view folder_id) = 0;
  // 1, 2: every folder or file id of the space, in no defined order.
  [[nodiscard]] virtual StoreResult<std::vector<std::string>> list_folder_ids(std::string_view organisation_id,
                                                                              std::string_view workspace_id) = 0;
  [[nodiscard]] virtual StoreResult<std::vector<std::string>> list_file_ids(std::string_view organisation_id,
                                                                            std::string_view workspace_id) = 0;
  // 3
  [[nodiscard]] virtual StoreResult<std::optional<FileRecord>> get_file(std::string_view organisation_id,
                                                                        std::string_view workspace_id,
                                                                        std::string_view file_id) = 0;
  // 4: a page of one folder's listing, folders first, then by name_key and id.
  [[nodiscard]] virtual StoreResult<std::vector<EntryRow>> list_children(std::string_view organisation_id,
                                                                         std::string_view workspace_id,
                                                                         std::string_view parent_id,
                                                                         const std::optional<ListingCursor>& after,
                                                                         std::size_t limit) = 0;
  // 5: the entries of the space whose name_key has a word starting with `query`
  // (name_key_word_hit), by name_key then id. The query is compared byte for byte: the
  // caller passes it in name-key form.
  [[nodiscard]] virtual StoreResult<std::vector<NameMatch>> search_entry_names(
      std::string_view organisation_id, std::string_view workspace_id, std::string_view query,
      const std::optional<NameCursor>& after, std::size_t limit) = 0;
  // 6: the app manifest files (is_app_manifest_key) of every space of the organisation,
  // by space then id, each once.
  [[nodiscard]] virtual StoreResult<std::vector<SpaceEntry>> list_app_manifests(
      std::string_view organisation_id, const std::optional<SpaceEntryCursor>& after, std::size_t limit) = 0;
  // 7: a page of the file's versions, newest first, below version `below` when given.
  [[nodiscard]] virtual StoreResult<std::vector<FileVersionRecord>> list_file_versions(
      std::string_view organisation_id, std::string_view file_id, std::optional<std::int32_t> below,
      std::size_t limit) = 0;
  // 8
  [[nodiscard]] virtual StoreResult<std::optional<FileVersionRecord>> get_file_version(
      std::string_view organisation_id, std::string_view file_id, std::int32_t version) = 0;
  // 9: replaces an earlier text of the version.
  [[nodiscard]] virtual StoreResult<void> put_search_text(std::string_view organisation_id, std::string_view file_id,
                                                          std::string_view version_id, std::string_view text) = 0;
  // 10
  [[nodiscard]] virtual StoreResult<std::optional<std::string>> get_search_text(std::string_view organisation_id,
                                                                                std::string_view file_id,
                                                                                std::string_view version_id) = 0;
  // 11: the text of one version, or without a version id those of every version.
  [[nodiscard]] virtual StoreResult<void> delete_search_text(std::string_view organisation_id,
                                                             std::string_view file_id,
                                                             std::optional<std::string_view> version_id) = 0;
  // 12: a page of the space's trash, newest first, then by id.
  [[nodiscard]] virtual StoreResult<std::vector<TrashRecord>> list_trash(std::string_view organisation_id,
                                                                         std::string_view workspace_id,
                                                                         const std::optional<TrashCursor>& after,
                                                                         std::size_t limit) = 0;
  // 13: every trash entry, of every organisation, whose `purge_after` falls on `day`
  // (UTC), by organisation, space and id.
  [[nodiscard]] virtual StoreResult<std::vector<DueTrashEntry>> list_trash_due(CivilDate day) = 0;
  // 14: every pending scan, by version id.
  [[nodiscard]] virtual StoreResult<std::vector<PendingScan>> list_pending_scans() = 0;
  // 15: none when the claim's entry now holds the name (a repeated claim by the holder
  // rewrites its kind), else the other holder, with nothing changed.
  [[nodiscard]] virtual StoreResult<std::optional<NameHolder>> claim_name(const NameClaim& claim) = 0;
  // 16: frees the name only when the claim's entry holds it; the kind is not compared.
  [[nodiscard]] virtual StoreResult<void> release_name(const NameClaim& claim) = 0;
  // 17: the first claimant of a number holds it; true when `version_id` is the holder.
  [[nodiscard]] virtual StoreResult<bool> claim_version_number(std::string_view organisation_id,
                                                               std::string_view file_id, std::int32_t version,
                                                               std::string_view version_id) = 0;
  // 18: frees the number only when `version_id` holds it.
  [[nodiscard]] virtual StoreResult<void> release_version_claim(std::string_view organisation_id,
                                                                std::string_view file_id, std::int32_t version,
                                                                std::string_view version_id) = 0;
  // 19: every change in list order, each seeing those before it, and the events, all
  // in one step: on any failure, or a Stale answer, none of it stays.
  [[nodiscard]] virtual StoreResult<ContentApplyOutcome> apply_content_changes(std::span<const ContentChange> changes,
                                                                std::span<const OutboxEvent> events) = 0;
  // 20: replaces an earlier object of the same key.
  [[nodiscard]] virtual StoreResult<void> put_pending_object(const PendingObject& object) = 0;
  // 21: a missing object is no error.
  [[nodiscard]] virtual StoreResult<void> delete_pending_object(std::string_view object_key) = 0;
  // 22: the objects created on `day` (UTC), by object key.
  [[nodiscard]] virtual StoreResult<std::vector<PendingObject>> list_pending_objects_for_day(CivilDate day) = 0;
};

}  // namespace rux::store
