// ContentStore over SQLite: the tables `folders`, `files`, `file_versions`, `listings`,
// `name_claims`, `version_claims`, `trash`, `pending_scans`, `pending_objects` and
// `search_text`, each row its key columns beside the record's JSON body.
//
// Listings, versions and the trash page in SQL by keyset and LIMIT. The name search
// reads the space's (kind, name_key, id) columns in name order and matches word
// prefixes in process (name_key_word_hit), since SQL has no word split of its own; it
// decodes no body. A change set runs through apply_content_change_set
// (core/store/content_rules.hpp) inside one write: any failure, a stored file body that
// no longer decodes included, rolls back every element and the events.
//
// The space-graph store keeps its drop-box records elsewhere, so NoteReachCreation
// writes nothing here.
#include "core/store/content_store.hpp"

#include "core/store/content_rules.hpp"
#include "core/store/sqlite/sqlite_store.hpp"
#include "core/store/sqlite/sqlite_stores.hpp"
#include "core/store/sqlite/unix_nanos.hpp"

namespace rux::store::sqlite {

namespace {

constexpr Query<FolderRecord, 3> kFolder{
    "a folder", "SELECT body FROM folders WHERE organisation_id = ?1 AND workspace_id = ?2 AND id = ?3"};
constexpr Query<std::string, 2> kFolderIds{"SELECT id FROM folders WHERE organisation_id = ?1 AND workspace_id = ?2"};
constexpr Query<std::string, 2> kFileIds{"SELECT id FROM files WHERE organisation_id = ?1 AND workspace_id = ?2"};
constexpr Query<FileRecord, 3> kFile{
    "a file", "SELECT body FROM files WHERE organisation_id = ?1 AND workspace_id = ?2 AND id = ?3"};

constexpr Query<EntryRow, 4> kChildren{
    "a listing row",
    "SELECT body FROM listings WHERE organisation_id = ?1 AND workspace_id = ?2 AND parent_id = ?3 "
    "ORDER BY kind, name_key, id LIMIT ?4"};
constexpr Query<EntryRow, 7> kChildrenAfter{
    "a listing row",
    "SELECT body FROM listings WHERE organisation_id = ?1 AND workspace_id = ?2 AND parent_id = ?3 "
    "AND (kind, name_key, id) > (?4, ?5, ?6) ORDER BY kind, name_key, id LIMIT ?7"};
constexpr Query<std::tuple<std::int64_t, std::string, std::string>, 2> kSpaceNames{
    "SELECT kind, name_key, id FROM listings WHERE organisation_id = ?1 AND workspace_id = ?2 "
    "ORDER BY name_key, id, parent_id, kind"};
// ?3: the manifest suffix, which holds neither `%` nor `_`, so nothing needs escaping.
constexpr Query<std::tuple<std::string, std::string>, 6> kAppManifests{
    "SELECT DISTINCT workspace_id, id FROM listings WHERE organisation_id = ?1 AND kind = ?2 "
    "AND name_key LIKE '%' || ?3 AND length(name_key) > length(?3) AND (workspace_id, id) > (?4, ?5) "
    "ORDER BY workspace_id, id LIMIT ?6"};

constexpr Query<FileVersionRecord, 4> kVersions{
    "a file version",
    "SELECT body FROM file_versions WHERE organisation_id = ?1 AND file_id = ?2 AND (?3 IS NULL OR version < ?3) "
    "ORDER BY version DESC LIMIT ?4"};
constexpr Query<FileVersionRecord, 3> kVersion{
    "a file version", "SELECT body FROM file_versions WHERE organisation_id = ?1 AND file_id = ?2 AND version = ?3"};

constexpr Sql<4> kPutSearchText{
    "INSERT OR REPLACE INTO search_text (organisation_id, file_id, version_id, text) VALUES (?1, ?2, ?3, ?4)"};
constexpr Query<std::string, 3> kSearchText{
    "SELECT text FROM search_text WHERE organisation_id = ?1 AND file_id = ?2 AND version_id = ?3"};
constexpr Sql<3> kDeleteSearchText{
    "DELETE FROM search_text WHERE organisation_id = ?1 AND file_id = ?2 AND (?3 IS NULL OR version_id = ?3)"};

constexpr Query<TrashRecord, 5> kTrash{
    "a trash entry",
    "SELECT body FROM trash WHERE organisation_id = ?1 AND workspace_id = ?2 "
    "AND (?3 IS NULL OR trashed_at_ns < ?3 OR (trashed_at_ns = ?3 AND id > ?4)) "
    "ORDER BY trashed_at_ns DESC, id LIMIT ?5"};
constexpr Query<TrashRecord, 1> kTrashDue{
    "a trash entry", "SELECT body FROM trash WHERE due_day = ?1 ORDER BY organisation_id, workspace_id, id"};
constexpr Query<PendingScan, 0> kPendingScans{"a pending scan", "SELECT body FROM pending_scans ORDER BY version_id"};

constexpr Query<std::tuple<std::string, std::int64_t>, 4> kNameHolder{
    "SELECT entry_id, kind FROM name_claims WHERE organisation_id = ?1 AND workspace_id = ?2 AND parent_id = ?3 "
    "AND name_key = ?4"};
constexpr Sql<6> kPutNameClaim{
    "INSERT OR REPLACE INTO name_claims (organisation_id, workspace_id, parent_id, name_key, entry_id, kind) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)"};
constexpr Sql<5> kReleaseName{
    "DELETE FROM name_claims WHERE organisation_id = ?1 AND workspace_id = ?2 AND parent_id = ?3 "
    "AND name_key = ?4 AND entry_id = ?5"};
constexpr Sql<4> kClaimVersion{
    "INSERT OR IGNORE INTO version_claims (organisation_id, file_id, version, version_id) VALUES (?1, ?2, ?3, ?4)"};
constexpr Query<std::string, 3> kVersionHolder{
    "SELECT version_id FROM version_claims WHERE organisation_id = ?1 AND file_id = ?2 AND version = ?3"};
constexpr Sql<4> kReleaseVersion{
    "DELETE FROM version_claims WHERE organisation_id = ?1 AND file_id = ?2 AND version = ?3 AND version_id = ?4"};

constexpr Sql<4> kPutFolder{
    "INSERT OR REPLACE INTO folders (organisation_id, workspace_id, id, body) VALUES (?1, ?2, ?3, ?4)"};
constexpr Sql<4> kPutFile{
    "INSERT OR REPLACE INTO files (organisation_id, workspace_id, id, body) VALUES (?1, ?2, ?3, ?4)"};
constexpr Sql<5> kPutVersion{
    "INSERT OR REPLACE INTO file_versions (organisation_id, file_id, version, object_key, body) "
    "VALUES (?1, ?2, ?3, ?4, ?5)"};
constexpr Sql<7> kPutListing{
    "INSERT OR REPLACE INTO listings (organisation_id, workspace_id, parent_id, kind, name_key, id, body) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"};
constexpr Sql<6> kDeleteListing{
    "DELETE FROM listings WHERE organisation_id = ?1 AND workspace_id = ?2 AND parent_id = ?3 AND kind = ?4 "
    "AND name_key = ?5 AND id = ?6"};
constexpr Sql<6> kPutTrash{
    "INSERT OR REPLACE INTO trash (organisation_id, workspace_id, id, trashed_at_ns, due_day, body) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)"};
constexpr Sql<3> kDeleteTrash{"DELETE FROM trash WHERE organisation_id = ?1 AND workspace_id = ?2 AND id = ?3"};
constexpr Sql<2> kPutPendingScan{"INSERT OR REPLACE INTO pending_scans (version_id, body) VALUES (?1, ?2)"};
constexpr Sql<1> kDeletePendingScan{"DELETE FROM pending_scans WHERE version_id = ?1"};
constexpr Sql<3> kDeleteFolder{"DELETE FROM folders WHERE organisation_id = ?1 AND workspace_id = ?2 AND id = ?3"};
constexpr Sql<3> kDeleteFile{"DELETE FROM files WHERE organisation_id = ?1 AND workspace_id = ?2 AND id = ?3"};
constexpr Sql<2> kDeleteFileVersions{"DELETE FROM file_versions WHERE organisation_id = ?1 AND file_id = ?2"};
constexpr Sql<2> kDeleteFileVersionClaims{"DELETE FROM version_claims WHERE organisation_id = ?1 AND file_id = ?2"};
constexpr Sql<3> kDeleteFileListings{
    "DELETE FROM listings WHERE organisation_id = ?1 AND workspace_id = ?2 AND kind = 1 AND id = ?3"};
constexpr Sql<3> kDeleteFileNameClaims{
    "DELETE FROM name_claims WHERE organisation_id = ?1 AND workspace_id = ?2 AND kind = 1 AND entry_id = ?3"};
constexpr Sql<3> kDeleteVersion{
    "DELETE FROM file_versions WHERE organisation_id = ?1 AND file_id = ?2 AND version = ?3"};

constexpr Sql<3> kPutPendingObject{
    "INSERT OR REPLACE INTO pending_objects (object_key, created_day, body) VALUES (?1, ?2, ?3)"};
constexpr Sql<1> kDeletePendingObject{"DELETE FROM pending_objects WHERE object_key = ?1"};
constexpr Query<PendingObject, 1> kPendingObjectsOfDay{
    "a pending object", "SELECT body FROM pending_objects WHERE created_day = ?1 ORDER BY object_key"};

// The change-set operations on the write transaction.
class TxTarget final : public ContentChangeTarget {
 public:
  explicit TxTarget(Tx& tx) : tx_(tx) {}

  StoreResult<std::optional<FileRecord>> load_file(std::string_view organisation_id, std::string_view workspace_id,
                                                   std::string_view file_id) override {
    return tx_.one(kFile, organisation_id, workspace_id, file_id);
  }
  StoreResult<void> write_file(const FileRecord& f) override {
    return run(kPutFile, f.organisation_id, f.workspace_id, f.id, write_record(f));
  }
  StoreResult<std::optional<FolderRecord>> load_folder(std::string_view organisation_id,
                                                       std::string_view workspace_id,
                                                       std::string_view folder_id) override {
    return tx_.one(kFolder, organisation_id, workspace_id, folder_id);
  }
  StoreResult<void> put_folder(const FolderRecord& f) override {
    return run(kPutFolder, f.organisation_id, f.workspace_id, f.id, write_record(f));
  }
  StoreResult<void> put_file_version(const FileVersionRecord& v) override {
    return run(kPutVersion, v.organisation_id, v.file_id, v.version, v.object_key, write_record(v));
  }
  StoreResult<void> put_listing(const EntryRow& r) override {
    return run(kPutListing, r.organisation_id, r.workspace_id, r.parent_id, entry_kind_number(r.kind), r.name_key,
               r.id, write_record(r));
  }
  StoreResult<void> delete_listing(const EntryRow& r) override {
    return run(kDeleteListing, r.organisation_id, r.workspace_id, r.parent_id, entry_kind_number(r.kind), r.name_key,
               r.id);
  }
  StoreResult<void> put_trash(const TrashRecord& t) override {
    return run(kPutTrash, t.organisation_id, t.workspace_id, t.id, unix_nanos(t.trashed_at),
               utc_day_text(t.purge_after), write_record(t));
  }
  StoreResult<void> delete_trash(std::string_view organisation_id, std::string_view workspace_id,
                                 std::string_view id) override {
    return run(kDeleteTrash, organisation_id, workspace_id, id);
  }
  StoreResult<void> put_pending_scan(const PendingScan& s) override {
    return run(kPutPendingScan, s.version_id, write_record(s));
  }
  StoreResult<void> delete_pending_scan(std::string_view version_id) override {
    return run(kDeletePendingScan, version_id);
  }
  StoreResult<void> delete_folder(std::string_view organisation_id, std::string_view workspace_id,
                                  std::string_view id) override {
    return run(kDeleteFolder, organisation_id, workspace_id, id);
  }
  StoreResult<void> delete_file_version(std::string_view organisation_id, std::string_view file_id,
                                        std::int32_t version) override {
    return run(kDeleteVersion, organisation_id, file_id, version);
  }
  StoreResult<void> note_reach_creation(const DropBoxRecord&) override { return {}; }
  StoreResult<void> release_name_claim(const NameClaim& c) override {
    return run(kReleaseName, c.organisation_id, c.workspace_id, c.parent_id, c.name_key, c.entry_id);
  }
  StoreResult<void> delete_file_row(std::string_view organisation_id, std::string_view workspace_id,
                                    std::string_view id) override {
    return run(kDeleteFile, organisation_id, workspace_id, id);
  }
  StoreResult<void> delete_file_versions_and_claims(std::string_view organisation_id,
                                                    std::string_view file_id) override {
    auto done = run(kDeleteFileVersions, organisation_id, file_id);
    return done ? run(kDeleteFileVersionClaims, organisation_id, file_id) : done;
  }
  StoreResult<void> delete_file_listings_and_name_claims(std::string_view organisation_id,
                                                         std::string_view workspace_id,
                                                         std::string_view file_id) override {
    auto done = run(kDeleteFileListings, organisation_id, workspace_id, file_id);
    return done ? run(kDeleteFileNameClaims, organisation_id, workspace_id, file_id) : done;
  }
  StoreResult<void> delete_file_search_texts(std::string_view organisation_id, std::string_view file_id) override {
    return run(kDeleteSearchText, organisation_id, file_id, std::nullopt);
  }

 private:
  template <int N, class... Args>
  StoreResult<void> run(const Sql<N>& sql, const Args&... args) {
    return without_count(tx_.run(sql, args...));
  }
  Tx& tx_;
};

class SqliteContentStore final : public SqliteBacked<ContentStore> {
 public:
  using SqliteBacked::SqliteBacked;

  StoreResult<std::optional<FolderRecord>> get_folder(std::string_view organisation_id, std::string_view workspace_id,
                                                      std::string_view folder_id) override {
    return db().read([&](Read& r) { return r.one(kFolder, organisation_id, workspace_id, folder_id); });
  }

  StoreResult<std::vector<std::string>> list_folder_ids(std::string_view organisation_id,
                                                        std::string_view workspace_id) override {
    return db().read([&](Read& r) { return r.all(kFolderIds, organisation_id, workspace_id); });
  }

  StoreResult<std::vector<std::string>> list_file_ids(std::string_view organisation_id,
                                                      std::string_view workspace_id) override {
    return db().read([&](Read& r) { return r.all(kFileIds, organisation_id, workspace_id); });
  }

  StoreResult<std::optional<FileRecord>> get_file(std::string_view organisation_id, std::string_view workspace_id,
                                                  std::string_view file_id) override {
    return db().read([&](Read& r) { return r.one(kFile, organisation_id, workspace_id, file_id); });
  }

  StoreResult<std::vector<EntryRow>> list_children(std::string_view organisation_id, std::string_view workspace_id,
                                                   std::string_view parent_id,
                                                   const std::optional<ListingCursor>& after,
                                                   std::size_t limit) override {
    return db().read([&](Read& r) {
      if (!after) return r.all(kChildren, organisation_id, workspace_id, parent_id, limit);
      return r.all(kChildrenAfter, organisation_id, workspace_id, parent_id, entry_kind_number(after->kind),
                   after->name_key, after->id, limit);
    });
  }

  StoreResult<std::vector<NameMatch>> search_entry_names(std::string_view organisation_id,
                                                         std::string_view workspace_id, std::string_view query,
                                                         const std::optional<NameCursor>& after,
                                                         std::size_t limit) override {
    auto names = db().read([&](Read& r) { return r.all(kSpaceNames, organisation_id, workspace_id); });
    if (!names) return std::unexpected(std::move(names.error()));
    // The rows come in name order already; the shared search keeps that order.
    std::vector<EntryRow> rows;
    rows.reserve(names->size());
    for (auto& [kind, name_key, id] : *names) {
      EntryRow row;
      row.organisation_id = organisation_id;
      row.workspace_id = workspace_id;
      row.kind = entry_kind_from_number(kind);
      row.name_key = std::move(name_key);
      row.id = std::move(id);
      rows.push_back(std::move(row));
    }
    return search_entries_by_word(rows, organisation_id, workspace_id, query, after, limit);
  }

  StoreResult<std::vector<SpaceEntry>> list_app_manifests(std::string_view organisation_id,
                                                          const std::optional<SpaceEntryCursor>& after,
                                                          std::size_t limit) override {
    // Without a cursor the page starts after two empty texts (a literal: an empty view
    // without storage would bind NULL, and nothing compares greater than NULL).
    const std::string_view after_space = after ? std::string_view(after->workspace_id) : std::string_view("");
    const std::string_view after_id = after ? std::string_view(after->id) : std::string_view("");
    auto pairs = db().read([&](Read& r) {
      return r.all(kAppManifests, organisation_id, entry_kind_number(EntryKind::File), kAppManifestSuffix,
                   after_space, after_id, limit);
    });
    if (!pairs) return std::unexpected(std::move(pairs.error()));
    std::vector<SpaceEntry> out;
    out.reserve(pairs->size());
    for (auto& [workspace_id, id] : *pairs) out.push_back(SpaceEntry{std::move(workspace_id), std::move(id)});
    return out;
  }

  StoreResult<std::vector<FileVersionRecord>> list_file_versions(std::string_view organisation_id,
                                                                 std::string_view file_id,
                                                                 std::optional<std::int32_t> below,
                                                                 std::size_t limit) override {
    return db().read([&](Read& r) { return r.all(kVersions, organisation_id, file_id, below, limit); });
  }

  StoreResult<std::optional<FileVersionRecord>> get_file_version(std::string_view organisation_id,
                                                                 std::string_view file_id,
                                                                 std::int32_t version) override {
    return db().read([&](Read& r) { return r.one(kVersion, organisation_id, file_id, version); });
  }

  StoreResult<void> put_search_text(std::string_view organisation_id, std::string_view file_id,
                                    std::string_view version_id, std::string_view text) override {
    return db().write(
        [&](Tx& tx) { return without_count(tx.run(kPutSearchText, organisation_id, file_id, version_id, text)); });
  }

  StoreResult<std::optional<std::string>> get_search_text(std::string_view organisation_id, std::string_view file_id,
                                                          std::string_view version_id) override {
    return db().read([&](Read& r) { return r.one(kSearchText, organisation_id, file_id, version_id); });
  }

  StoreResult<void> delete_search_text(std::string_view organisation_id, std::string_view file_id,
                                       std::optional<std::string_view> version_id) override {
    return db().write(
        [&](Tx& tx) { return without_count(tx.run(kDeleteSearchText, organisation_id, file_id, version_id)); });
  }

  StoreResult<std::vector<TrashRecord>> list_trash(std::string_view organisation_id, std::string_view workspace_id,
                                                   const std::optional<TrashCursor>& after,
                                                   std::size_t limit) override {
    const std::optional<std::int64_t> after_ns =
        after ? std::optional(unix_nanos(after->trashed_at)) : std::nullopt;
    const std::optional<std::string_view> after_id = after ? std::optional<std::string_view>(after->id) : std::nullopt;
    return db().read(
        [&](Read& r) { return r.all(kTrash, organisation_id, workspace_id, after_ns, after_id, limit); });
  }

  StoreResult<std::vector<DueTrashEntry>> list_trash_due(CivilDate day) override {
    auto entries = db().read([&](Read& r) { return r.all(kTrashDue, day_text(day)); });
    if (!entries) return std::unexpected(std::move(entries.error()));
    std::vector<DueTrashEntry> due;
    due.reserve(entries->size());
    for (TrashRecord& t : *entries) {
      due.push_back(DueTrashEntry{std::move(t.organisation_id), std::move(t.workspace_id), std::move(t.id), t.kind,
                                  day});
    }
    return due;
  }

  StoreResult<std::vector<PendingScan>> list_pending_scans() override {
    return db().read([&](Read& r) { return r.all(kPendingScans); });
  }

  StoreResult<std::optional<NameHolder>> claim_name(const NameClaim& c) override {
    return db().write([&](Tx& tx) -> StoreResult<std::optional<NameHolder>> {
      auto holder = tx.one(kNameHolder, c.organisation_id, c.workspace_id, c.parent_id, c.name_key);
      if (!holder) return std::unexpected(std::move(holder.error()));
      if (*holder && std::get<0>(**holder) != c.entry_id) {
        return NameHolder{std::get<0>(**holder), entry_kind_from_number(std::get<1>(**holder))};
      }
      auto claimed = tx.run(kPutNameClaim, c.organisation_id, c.workspace_id, c.parent_id, c.name_key, c.entry_id,
                            entry_kind_number(c.kind));
      if (!claimed) return std::unexpected(std::move(claimed.error()));
      return std::nullopt;
    });
  }

  StoreResult<void> release_name(const NameClaim& c) override {
    return db().write([&](Tx& tx) { return TxTarget(tx).release_name_claim(c); });
  }

  StoreResult<bool> claim_version_number(std::string_view organisation_id, std::string_view file_id,
                                         std::int32_t version, std::string_view version_id) override {
    return db().write([&](Tx& tx) -> StoreResult<bool> {
      auto claimed = tx.run(kClaimVersion, organisation_id, file_id, version, version_id);
      if (!claimed) return std::unexpected(std::move(claimed.error()));
      auto holder = tx.one(kVersionHolder, organisation_id, file_id, version);
      if (!holder) return std::unexpected(std::move(holder.error()));
      if (!*holder) return std::unexpected(StoreError::backend("the version claim just written is missing"));
      return **holder == version_id;
    });
  }

  StoreResult<void> release_version_claim(std::string_view organisation_id, std::string_view file_id,
                                          std::int32_t version, std::string_view version_id) override {
    return db().write([&](Tx& tx) {
      return without_count(tx.run(kReleaseVersion, organisation_id, file_id, version, version_id));
    });
  }

  // A Stale set is rolled back like a failure, so that its events stay out, and then
  // answered as the outcome it is.
  StoreResult<ContentApplyOutcome> apply_content_changes(std::span<const ContentChange> changes,
                                                         std::span<const OutboxEvent> events) override {
    bool stale = false;
    auto applied = db().write(events, [&](Tx& tx) -> StoreResult<void> {
      TxTarget target(tx);
      auto outcome = apply_content_change_set(changes, target);
      if (!outcome) return std::unexpected(std::move(outcome.error()));
      if (*outcome == ContentApplyOutcome::Applied) return {};
      stale = true;
      return std::unexpected(StoreError::conflict("entry revision"));
    });
    if (stale) return ContentApplyOutcome::Stale;
    if (!applied) return std::unexpected(std::move(applied.error()));
    return ContentApplyOutcome::Applied;
  }

  StoreResult<void> put_pending_object(const PendingObject& object) override {
    return db().write([&](Tx& tx) {
      return without_count(
          tx.run(kPutPendingObject, object.object_key, utc_day_text(object.created_at), write_record(object)));
    });
  }

  StoreResult<void> delete_pending_object(std::string_view object_key) override {
    return db().write([&](Tx& tx) { return without_count(tx.run(kDeletePendingObject, object_key)); });
  }

  StoreResult<std::vector<PendingObject>> list_pending_objects_for_day(CivilDate day) override {
    return db().read([&](Read& r) { return r.all(kPendingObjectsOfDay, day_text(day)); });
  }
};

}  // namespace

std::shared_ptr<ContentStore> make_content_store(std::shared_ptr<SqliteStore> store) {
  return std::make_shared<SqliteContentStore>(std::move(store));
}

}  // namespace rux::store::sqlite
