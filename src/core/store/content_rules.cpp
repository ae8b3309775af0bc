#include "core/store/content_rules.hpp"

#include <type_traits>

namespace rux::store {

bool is_app_manifest_key(std::string_view name_key) {
  return name_key.size() > kAppManifestSuffix.size() && name_key.ends_with(kAppManifestSuffix);
}

std::string day_text(CivilDate day) {
  return utc_day_text(Timestamp{days_from_civil(day.year, day.month, day.day) * 86'400, 0});
}

FileRecord with_stored_served_version(FileRecord given, const std::optional<FileRecord>& stored) {
  given.served_version = stored ? stored->served_version : std::nullopt;
  given.served_version_id = stored ? stored->served_version_id : std::nullopt;
  return given;
}

std::optional<FileRecord> advanced_served_version(const FileRecord& stored, const change::MarkServed& mark) {
  if (stored.served_version && *stored.served_version >= mark.version) return std::nullopt;
  FileRecord moved = stored;
  moved.served_version = mark.version;
  moved.served_version_id = mark.version_id;
  return moved;
}

namespace {

StoreResult<void> apply_one(const ContentChange& element, ContentChangeTarget& t) {
  return std::visit(
      [&](const auto& c) -> StoreResult<void> {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, change::PutFolder>) {
          return t.put_folder(c.folder);
        } else if constexpr (std::is_same_v<C, change::PutFile>) {
          auto stored = t.load_file(c.file.organisation_id, c.file.workspace_id, c.file.id);
          if (!stored) return std::unexpected(std::move(stored.error()));
          return t.write_file(with_stored_served_version(c.file, *stored));
        } else if constexpr (std::is_same_v<C, change::MarkServed>) {
          auto stored = t.load_file(c.organisation_id, c.workspace_id, c.file_id);
          if (!stored) return std::unexpected(std::move(stored.error()));
          if (!*stored) return {};
          auto moved = advanced_served_version(**stored, c);
          return moved ? t.write_file(*moved) : StoreResult<void>();
        } else if constexpr (std::is_same_v<C, change::PutFileVersion>) {
          return t.put_file_version(c.version);
        } else if constexpr (std::is_same_v<C, change::PutListing>) {
          return t.put_listing(c.row);
        } else if constexpr (std::is_same_v<C, change::DeleteListing>) {
          return t.delete_listing(c.row);
        } else if constexpr (std::is_same_v<C, change::PutTrash>) {
          return t.put_trash(c.entry);
        } else if constexpr (std::is_same_v<C, change::DeleteTrash>) {
          return t.delete_trash(c.organisation_id, c.workspace_id, c.id);
        } else if constexpr (std::is_same_v<C, change::PutPendingScan>) {
          return t.put_pending_scan(c.scan);
        } else if constexpr (std::is_same_v<C, change::DeletePendingScan>) {
          return t.delete_pending_scan(c.version_id);
        } else if constexpr (std::is_same_v<C, change::DeleteFolder>) {
          return t.delete_folder(c.organisation_id, c.workspace_id, c.id);
        } else if constexpr (std::is_same_v<C, change::DeleteFile>) {
          // A deleted file leaves nothing that names it: a listing row, trash entry, name
          // claim or search text left behind would show, block or find a file that is
          // gone. Its pending scans are the caller's to drop, by version.
          StoreResult<void> done = t.delete_file_row(c.organisation_id, c.workspace_id, c.id);
          if (done) done = t.delete_file_versions_and_claims(c.organisation_id, c.id);
          if (done) done = t.delete_file_listings_and_name_claims(c.organisation_id, c.workspace_id, c.id);
          if (done) done = t.delete_trash(c.organisation_id, c.workspace_id, c.id);
          if (done) done = t.delete_file_search_texts(c.organisation_id, c.id);
          return done;
        } else if constexpr (std::is_same_v<C, change::DeleteFileVersion>) {
          return t.delete_file_version(c.organisation_id, c.file_id, c.version);
        } else if constexpr (std::is_same_v<C, change::NoteReachCreation>) {
          return t.note_reach_creation(c.record);
        } else if constexpr (std::is_same_v<C, change::ReleaseName>) {
          return t.release_name_claim(c.claim);
        } else {
          static_assert(std::is_same_v<C, change::ExpectRevision>);
          return {};  // checked before the set ran
        }
      },
      element);
}

StoreResult<std::optional<std::uint64_t>> stored_revision(const change::ExpectRevision& e, ContentChangeTarget& t) {
  if (e.kind == EntryKind::Folder) {
    auto stored = t.load_folder(e.organisation_id, e.workspace_id, e.id);
    if (!stored) return std::unexpected(std::move(stored.error()));
    return *stored ? std::optional((*stored)->revision) : std::nullopt;
  }
  auto stored = t.load_file(e.organisation_id, e.workspace_id, e.id);
  if (!stored) return std::unexpected(std::move(stored.error()));
  return *stored ? std::optional((*stored)->revision) : std::nullopt;
}

}  // namespace

bool revision_holds(std::optional<std::uint64_t> stored, const change::ExpectRevision& expected) {
  return stored && *stored == expected.revision;
}

StoreResult<ContentApplyOutcome> apply_content_change_set(std::span<const ContentChange> changes,
                                                          ContentChangeTarget& target) {
  for (const ContentChange& element : changes) {
    const auto* expected = std::get_if<change::ExpectRevision>(&element);
    if (expected == nullptr) continue;
    auto stored = stored_revision(*expected, target);
    if (!stored) return std::unexpected(std::move(stored.error()));
    if (!revision_holds(*stored, *expected)) return ContentApplyOutcome::Stale;
  }
  for (const ContentChange& element : changes) {
    if (auto applied = apply_one(element, target); !applied) return std::unexpected(std::move(applied.error()));
  }
  return ContentApplyOutcome::Applied;
}

}  // namespace rux::store
