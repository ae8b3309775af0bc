// The rules of content change sets and listings that every ContentStore back end
// shares, so the database and the in-memory tables cannot drift apart: the order in
// which a change set runs and what each element does, what a file put keeps, when a
// served version moves, what deleting a file takes with it, and which names are app
// manifests. A back end supplies only the table operations (ContentChangeTarget).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/store/content_store.hpp"

namespace rux::store {

// The ending of app manifest file names. A name_key that is the bare suffix is not a
// manifest: the file needs a name before it.
inline constexpr std::string_view kAppManifestSuffix = ".rux-app.toml";
[[nodiscard]] bool is_app_manifest_key(std::string_view name_key);

// "2026-03-01": the text form of a calendar date, as `due_day` and `created_day` hold it.
[[nodiscard]] std::string day_text(CivilDate day);

// An entry kind as stored in `kind` columns and keys: 0 a folder, 1 a file, so that
// ordering by it puts folders first. Read back, any number but 0 is a file.
[[nodiscard]] constexpr std::int64_t entry_kind_number(EntryKind kind) { return kind == EntryKind::Folder ? 0 : 1; }
[[nodiscard]] constexpr EntryKind entry_kind_from_number(std::int64_t n) {
  return n == 0 ? EntryKind::Folder : EntryKind::File;
}

// The file a put stores: `given`, with the served version of the stored file (none when
// there is none), whatever the caller put there.
[[nodiscard]] FileRecord with_stored_served_version(FileRecord given, const std::optional<FileRecord>& stored);

// The stored file with `version` as its served version, when that moves it forward (no
// served version yet, or an older one); none when the served version stays.
[[nodiscard]] std::optional<FileRecord> advanced_served_version(const FileRecord& stored,
                                                                const change::MarkServed& mark);

// The table operations one back end runs a change set on, inside its one transaction or
// critical section. Deletes of missing rows succeed; puts replace.
class ContentChangeTarget {
 public:
  virtual ~ContentChangeTarget() = default;

  [[nodiscard]] virtual StoreResult<std::optional<FileRecord>> load_file(std::string_view organisation_id,
                                                                         std::string_view workspace_id,
                                                                         std::string_view file_id) = 0;
  [[nodiscard]] virtual StoreResult<void> write_file(const FileRecord& file) = 0;
  [[nodiscard]] virtual StoreResult<std::optional<FolderRecord>> load_folder(std::string_view organisation_id,
                                                                             std::string_view workspace_id,
                                                                             std::string_view folder_id) = 0;
  [[nodiscard]] virtual StoreResult<void> put_folder(const FolderRecord& folder) = 0;
  [[nodiscard]] virtual StoreResult<void> put_file_version(const FileVersionRecord& version) = 0;
  [[nodiscard]] virtual StoreResult<void> put_listing(const EntryRow& row) = 0;
  [[nodiscard]] virtual StoreResult<void> delete_listing(const EntryRow& row) = 0;
  [[nodiscard]] virtual StoreResult<void> put_trash(const TrashRecord& entry) = 0;
  [[nodiscard]] virtual StoreResult<void> delete_trash(std::string_view organisation_id,
                                                       std::string_view workspace_id, std::string_view id) = 0;
  [[nodiscard]] virtual StoreResult<void> put_pending_scan(const PendingScan& scan) = 0;
  [[nodiscard]] virtual StoreResult<void> delete_pending_scan(std::string_view version_id) = 0;
  [[nodiscard]] virtual StoreResult<void> delete_folder(std::string_view organisation_id,
                                                        std::string_view workspace_id, std::string_view id) = 0;
  [[nodiscard]] virtual StoreResult<void> delete_file_version(std::string_view organisation_id,
                                                              std::string_view file_id, std::int32_t version) = 0;
  [[nodiscard]] virtual StoreResult<void> note_reach_creation(const DropBoxRecord& record) = 0;
  // Only when the claim's entry holds the name.
  [[nodiscard]] virtual StoreResult<void> release_name_claim(const NameClaim& claim) = 0;

  // The parts of deleting a file (apply_content_change_set runs them all).
  [[nodiscard]] virtual StoreResult<void> delete_file_row(std::string_view organisation_id,
                                                          std::string_view workspace_id, std::string_view id) = 0;
  // Every version and every version claim of the file in the organisation.
  [[nodiscard]] virtual StoreResult<void> delete_file_versions_and_claims(std::string_view organisation_id,
                                                                          std::string_view file_id) = 0;
  // Every listing row and name claim of the file in its space.
  [[nodiscard]] virtual StoreResult<void> delete_file_listings_and_name_claims(std::string_view organisation_id,
                                                                               std::string_view workspace_id,
                                                                               std::string_view file_id) = 0;
  // The search texts of every version of the file.
  [[nodiscard]] virtual StoreResult<void> delete_file_search_texts(std::string_view organisation_id,
                                                                   std::string_view file_id) = 0;
};

// True when the stored entry is there and still has the revision the writer read.
[[nodiscard]] bool revision_holds(std::optional<std::uint64_t> stored, const change::ExpectRevision& expected);

// Checks every ExpectRevision of the set first, answering Stale with nothing run when
// one does not hold; then runs the changes in list order on `target`, each seeing the
// effect of those before it, and stops at the first failure, which it answers. Undoing
// what ran before a failure is the caller's transaction's job.
[[nodiscard]] StoreResult<ContentApplyOutcome> apply_content_change_set(std::span<const ContentChange> changes,
                                                                        ContentChangeTarget& target);

}  // namespace rux::store
