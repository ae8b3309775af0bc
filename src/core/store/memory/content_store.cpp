// ContentStore in memory, over ContentTables (content_tables.hpp). Nothing here fails:
// a missing key answers none, an empty list or no change. A change set runs through
// apply_content_change_set (core/store/content_rules.hpp) on the live tables inside one
// critical section, so no reader sees it half applied; since no table operation here
// can fail, it always applies whole.
//
// The tables keep no secondary index: the name search, the app manifests, the due
// trash and the pending objects of a day walk their whole table under the lock.
#include "core/store/content_store.hpp"

#include <algorithm>
#include <limits>
#include <tuple>

#include "core/store/content_rules.hpp"
#include "core/store/memory/content_tables.hpp"
#include "core/store/memory/memory_stores.hpp"

namespace rux::store::memory {

namespace {

std::string_view kind_key(EntryKind kind) { return kind == EntryKind::Folder ? "0" : "1"; }

KeyedTable<6, EntryRow>::KeyView listing_key(const EntryRow& r) {
  return {r.organisation_id, r.workspace_id, r.parent_id, kind_key(r.kind), r.name_key, r.id};
}

// Every record of the map whose key starts with (organisation, file id).
template <class Value, class Visit>
void for_each_of_file(std::map<FileVersionKey, Value, std::less<>>& map, std::string_view organisation_id,
                      std::string_view file_id, Visit&& visit) {
  auto it = map.lower_bound(std::tuple(organisation_id, file_id, std::numeric_limits<std::int32_t>::min()));
  while (it != map.end() && std::get<0>(it->first) == organisation_id && std::get<1>(it->first) == file_id) {
    it = visit(it);
  }
}
template <class Value>
void erase_of_file(std::map<FileVersionKey, Value, std::less<>>& map, std::string_view organisation_id,
                   std::string_view file_id) {
  for_each_of_file(map, organisation_id, file_id, [&](auto it) { return map.erase(it); });
}

class TablesTarget final : public ContentChangeTarget {
 public:
  explicit TablesTarget(MemoryState& state) : t_(state.tables<ContentTables>()), state_(state) {}

  StoreResult<std::optional<FileRecord>> load_file(std::string_view organisation_id, std::string_view workspace_id,
                                                   std::string_view file_id) override {
    return t_.files.find({organisation_id, workspace_id, file_id});
  }
  StoreResult<void> write_file(const FileRecord& f) override {
    t_.files.put({f.organisation_id, f.workspace_id, f.id}, f);
    return {};
  }
  StoreResult<std::optional<FolderRecord>> load_folder(std::string_view organisation_id,
                                                       std::string_view workspace_id,
                                                       std::string_view folder_id) override {
    return t_.folders.find({organisation_id, workspace_id, folder_id});
  }
  StoreResult<void> put_folder(const FolderRecord& f) override {
    t_.folders.put({f.organisation_id, f.workspace_id, f.id}, f);
    return {};
  }
  StoreResult<void> put_file_version(const FileVersionRecord& v) override {
    t_.file_versions.insert_or_assign(FileVersionKey{v.organisation_id, v.file_id, v.version}, v);
    return {};
  }
  StoreResult<void> put_listing(const EntryRow& r) override {
    t_.listings.put(listing_key(r), r);
    return {};
  }
  StoreResult<void> delete_listing(const EntryRow& r) override {
    t_.listings.erase(listing_key(r));
    return {};
  }
  StoreResult<void> put_trash(const TrashRecord& e) override {
    t_.trash.put({e.organisation_id, e.workspace_id, e.id}, e);
    return {};
  }
  StoreResult<void> delete_trash(std::string_view organisation_id, std::string_view workspace_id,
                                 std::string_view id) override {
    t_.trash.erase({organisation_id, workspace_id, id});
    return {};
  }
  StoreResult<void> put_pending_scan(const PendingScan& s) override {
    t_.pending_scans.put({s.version_id}, s);
    return {};
  }
  StoreResult<void> delete_pending_scan(std::string_view version_id) override {
    t_.pending_scans.erase({version_id});
    return {};
  }
  StoreResult<void> delete_folder(std::string_view organisation_id, std::string_view workspace_id,
                                  std::string_view id) override {
    t_.folders.erase({organisation_id, workspace_id, id});
    return {};
  }
  StoreResult<void> delete_file_version(std::string_view organisation_id, std::string_view file_id,
                                        std::int32_t version) override {
    if (auto it = t_.file_versions.find(std::tuple(organisation_id, file_id, version)); it != t_.file_versions.end()) {
      t_.file_versions.erase(it);
    }
    return {};
  }
  StoreResult<void> note_reach_creation(const DropBoxRecord& r) override {
    state_.tables<DropBoxTables>().records.put(
        {r.organisation_id, r.workspace_id, r.reaching_workspace_id, r.entry_id}, r);
    return {};
  }
  StoreResult<void> release_name_claim(const NameClaim& c) override {
    const KeyedTable<4, NameHolder>::KeyView key{c.organisation_id, c.workspace_id, c.parent_id, c.name_key};
    if (const NameHolder* holder = t_.name_claims.find_stored(key); holder && holder->entry_id == c.entry_id) {
      t_.name_claims.erase(key);
    }
    return {};
  }
  StoreResult<void> delete_file_row(std::string_view organisation_id, std::string_view workspace_id,
                                    std::string_view id) override {
    t_.files.erase({organisation_id, workspace_id, id});
    return {};
  }
  StoreResult<void> delete_file_versions_and_claims(std::string_view organisation_id,
                                                    std::string_view file_id) override {
    erase_of_file(t_.file_versions, organisation_id, file_id);
    erase_of_file(t_.version_claims, organisation_id, file_id);
    return {};
  }
  StoreResult<void> delete_file_listings_and_name_claims(std::string_view organisation_id,
                                                         std::string_view workspace_id,
                                                         std::string_view file_id) override {
    const KeyedTable<6, EntryRow>::Prefix<2> space{organisation_id, workspace_id};
    t_.listings.erase_prefix_if(space, [&](const auto&, const EntryRow& r) {
      return r.kind == EntryKind::File && r.id == file_id;
    });
    t_.name_claims.erase_prefix_if(KeyedTable<4, NameHolder>::Prefix<2>{organisation_id, workspace_id},
                                   [&](const auto&, const NameHolder& h) {
                                     return h.kind == EntryKind::File && h.entry_id == file_id;
                                   });
    return {};
  }
  StoreResult<void> delete_file_search_texts(std::string_view organisation_id, std::string_view file_id) override {
    t_.search_texts.erase_prefix(KeyedTable<3, std::string>::Prefix<2>{organisation_id, file_id});
    return {};
  }

 private:
  ContentTables& t_;
  MemoryState& state_;
};

class MemoryContentStore final : public MemoryBacked<ContentStore> {
 public:
  using MemoryBacked::MemoryBacked;

  StoreResult<std::optional<FolderRecord>> get_folder(std::string_view organisation_id, std::string_view workspace_id,
                                                      std::string_view folder_id) override {
    return read([&](ContentTables& t) { return t.folders.find({organisation_id, workspace_id, folder_id}); });
  }

  StoreResult<std::vector<std::string>> list_folder_ids(std::string_view organisation_id,
                                                        std::string_view workspace_id) override {
    return read([&](ContentTables& t) { return ids_of(t.folders, organisation_id, workspace_id); });
  }

  StoreResult<std::vector<std::string>> list_file_ids(std::string_view organisation_id,
                                                      std::string_view workspace_id) override {
    return read([&](ContentTables& t) { return ids_of(t.files, organisation_id, workspace_id); });
  }

  StoreResult<std::optional<FileRecord>> get_file(std::string_view organisation_id, std::string_view workspace_id,
                                                  std::string_view file_id) override {
    return read([&](ContentTables& t) { return t.files.find({organisation_id, workspace_id, file_id}); });
  }

  StoreResult<std::vector<EntryRow>> list_children(std::string_view organisation_id, std::string_view workspace_id,
                                                   std::string_view parent_id,
                                                   const std::optional<ListingCursor>& after,
                                                   std::size_t limit) override {
    return read([&](ContentTables& t) {
      std::vector<EntryRow> page;
      if (limit == 0) return page;
      const KeyedTable<6, EntryRow>::Prefix<3> folder{organisation_id, workspace_id, parent_id};
      // The walk runs to the end of the folder; the page stops taking rows at `limit`.
      t.listings.for_each(folder, [&](const auto&, const EntryRow& r) {
        if (page.size() >= limit) return;
        if (after && std::tie(r.kind, r.name_key, r.id) <= std::tie(after->kind, after->name_key, after->id)) return;
        page.push_back(r);
      });
      return page;
    });
  }

  StoreResult<std::vector<NameMatch>> search_entry_names(std::string_view organisation_id,
                                                         std::string_view workspace_id, std::string_view query,
                                                         const std::optional<NameCursor>& after,
                                                         std::size_t limit) override {
    return read([&](ContentTables& t) {
      const auto rows = t.listings.list(KeyedTable<6, EntryRow>::Prefix<2>{organisation_id, workspace_id});
      return search_entries_by_word(rows, organisation_id, workspace_id, query, after, limit);
    });
  }

  StoreResult<std::vector<SpaceEntry>> list_app_manifests(std::string_view organisation_id,
                                                          const std::optional<SpaceEntryCursor>& after,
                                                          std::size_t limit) override {
    return read([&](ContentTables& t) {
      std::vector<SpaceEntry> found;
      t.listings.for_each(KeyedTable<6, EntryRow>::Prefix<1>{organisation_id}, [&](const auto&, const EntryRow& r) {
        if (r.kind != EntryKind::File || !is_app_manifest_key(r.name_key)) return;
        SpaceEntry e{r.workspace_id, r.id};
        if (after && std::tie(e.workspace_id, e.id) <= std::tie(after->workspace_id, after->id)) return;
        found.push_back(std::move(e));
      });
      const auto by_key = [](const SpaceEntry& a, const SpaceEntry& b) {
        return std::tie(a.workspace_id, a.id) < std::tie(b.workspace_id, b.id);
      };
      std::sort(found.begin(), found.end(), by_key);
      found.erase(std::unique(found.begin(), found.end()), found.end());
      if (found.size() > limit) found.resize(limit);
      return found;
    });
  }

  StoreResult<std::vector<FileVersionRecord>> list_file_versions(std::string_view organisation_id,
                                                                 std::string_view file_id,
                                                                 std::optional<std::int32_t> below,
                                                                 std::size_t limit) override {
    return read([&](ContentTables& t) {
      std::vector<FileVersionRecord> page;
      if (limit == 0) return page;
      // Newest first: from the last version of the file (or the last below `below`) down.
      const std::int32_t bound = below.value_or(std::numeric_limits<std::int32_t>::max());
      auto it = below ? t.file_versions.lower_bound(std::tuple(organisation_id, file_id, bound))
                      : t.file_versions.upper_bound(std::tuple(organisation_id, file_id, bound));
      while (it != t.file_versions.begin() && page.size() < limit) {
        --it;
        if (std::get<0>(it->first) != organisation_id || std::get<1>(it->first) != file_id) break;
        page.push_back(it->second);
      }
      return page;
    });
  }

  StoreResult<std::optional<FileVersionRecord>> get_file_version(std::string_view organisation_id,
                                                                 std::string_view file_id,
                                                                 std::int32_t version) override {
    return read([&](ContentTables& t) -> std::optional<FileVersionRecord> {
      auto it = t.file_versions.find(std::tuple(organisation_id, file_id, version));
      if (it == t.file_versions.end()) return std::nullopt;
      return it->second;
    });
  }

  StoreResult<void> put_search_text(std::string_view organisation_id, std::string_view file_id,
                                    std::string_view version_id, std::string_view text) override {
    return change([&](ContentTables& t) { t.search_texts.put({organisation_id, file_id, version_id}, std::string(text)); });
  }

  StoreResult<std::optional<std::string>> get_search_text(std::string_view organisation_id, std::string_view file_id,
                                                          std::string_view version_id) override {
    return read([&](ContentTables& t) { return t.search_texts.find({organisation_id, file_id, version_id}); });
  }

  StoreResult<void> delete_search_text(std::string_view organisation_id, std::string_view file_id,
                                       std::optional<std::string_view> version_id) override {
    return change([&](ContentTables& t) {
      if (version_id) {
        t.search_texts.erase({organisation_id, file_id, *version_id});
      } else {
        t.search_texts.erase_prefix(KeyedTable<3, std::string>::Prefix<2>{organisation_id, file_id});
      }
    });
  }

  StoreResult<std::vector<TrashRecord>> list_trash(std::string_view organisation_id, std::string_view workspace_id,
                                                   const std::optional<TrashCursor>& after,
                                                   std::size_t limit) override {
    return read([&](ContentTables& t) {
      const auto entries = t.trash.list(KeyedTable<3, TrashRecord>::Prefix<2>{organisation_id, workspace_id});
      return trash_page(entries, organisation_id, workspace_id, after, limit);
    });
  }

  StoreResult<std::vector<DueTrashEntry>> list_trash_due(CivilDate day) override {
    const std::string due = day_text(day);
    return read([&](ContentTables& t) {
      std::vector<DueTrashEntry> out;
      t.trash.for_each(KeyedTable<3, TrashRecord>::Prefix<0>{}, [&](const auto&, const TrashRecord& e) {
        if (utc_day_text(e.purge_after) == due) {
          out.push_back(DueTrashEntry{e.organisation_id, e.workspace_id, e.id, e.kind, day});
        }
      });
      return out;
    });
  }

  StoreResult<std::vector<PendingScan>> list_pending_scans() override {
    return read([&](ContentTables& t) { return t.pending_scans.list(KeyedTable<1, PendingScan>::Prefix<0>{}); });
  }

  StoreResult<std::optional<NameHolder>> claim_name(const NameClaim& c) override {
    return read([&](ContentTables& t) -> std::optional<NameHolder> {
      const KeyedTable<4, NameHolder>::KeyView key{c.organisation_id, c.workspace_id, c.parent_id, c.name_key};
      if (const NameHolder* holder = t.name_claims.find_stored(key); holder && holder->entry_id != c.entry_id) {
        return *holder;
      }
      t.name_claims.put(key, NameHolder{c.entry_id, c.kind});
      return std::nullopt;
    });
  }

  StoreResult<void> release_name(const NameClaim& c) override {
    return change([&](ContentTables& t) {
      const KeyedTable<4, NameHolder>::KeyView key{c.organisation_id, c.workspace_id, c.parent_id, c.name_key};
      if (const NameHolder* holder = t.name_claims.find_stored(key); holder && holder->entry_id == c.entry_id) {
        t.name_claims.erase(key);
      }
    });
  }

  StoreResult<bool> claim_version_number(std::string_view organisation_id, std::string_view file_id,
                                         std::int32_t version, std::string_view version_id) override {
    return read([&](ContentTables& t) {
      auto it = t.version_claims.find(std::tuple(organisation_id, file_id, version));
      if (it == t.version_claims.end()) {
        t.version_claims.emplace(FileVersionKey{organisation_id, file_id, version}, version_id);
        return true;
      }
      return it->second == version_id;
    });
  }

  StoreResult<void> release_version_claim(std::string_view organisation_id, std::string_view file_id,
                                          std::int32_t version, std::string_view version_id) override {
    return change([&](ContentTables& t) {
      auto it = t.version_claims.find(std::tuple(organisation_id, file_id, version));
      if (it != t.version_claims.end() && it->second == version_id) t.version_claims.erase(it);
    });
  }

  StoreResult<ContentApplyOutcome> apply_content_changes(std::span<const ContentChange> changes,
                                                         std::span<const OutboxEvent> events) override {
    return mem().run([&](MemoryState& state) -> StoreResult<ContentApplyOutcome> {
      TablesTarget target(state);
      auto applied = apply_content_change_set(changes, target);
      if (applied && *applied == ContentApplyOutcome::Applied) MemoryStore::commit_effects(state, events);
      return applied;
    });
  }

  StoreResult<void> put_pending_object(const PendingObject& object) override {
    return change([&](ContentTables& t) { t.pending_objects.put({object.object_key}, object); });
  }

  StoreResult<void> delete_pending_object(std::string_view object_key) override {
    return change([&](ContentTables& t) { t.pending_objects.erase({object_key}); });
  }

  StoreResult<std::vector<PendingObject>> list_pending_objects_for_day(CivilDate day) override {
    const std::string created = day_text(day);
    return read([&](ContentTables& t) {
      std::vector<PendingObject> out;
      t.pending_objects.for_each(KeyedTable<1, PendingObject>::Prefix<0>{},
                                 [&](const auto&, const PendingObject& o) {
                                   if (utc_day_text(o.created_at) == created) out.push_back(o);
                                 });
      return out;
    });
  }

 private:
  // One critical section over the content tables, answering what `body` answers.
  template <class F>
  auto read(F&& body) -> StoreResult<std::invoke_result_t<F, ContentTables&>> {
    return mem().run([&](MemoryState& state) -> StoreResult<std::invoke_result_t<F, ContentTables&>> {
      return body(state.tables<ContentTables>());
    });
  }
  // One critical section of a write that answers nothing and records no events.
  template <class F>
  StoreResult<void> change(F&& body) {
    return mem().run([&](MemoryState& state) -> StoreResult<void> {
      body(state.tables<ContentTables>());
      return {};
    });
  }

  template <class Record>
  static std::vector<std::string> ids_of(const KeyedTable<3, Record>& table, std::string_view organisation_id,
                                         std::string_view workspace_id) {
    std::vector<std::string> ids;
    table.for_each(typename KeyedTable<3, Record>::template Prefix<2>{organisation_id, workspace_id},
                   [&](const auto& key, const Record&) { ids.push_back(key[2]); });
    return ids;
  }
};

}  // namespace

std::shared_ptr<ContentStore> make_content_store(std::shared_ptr<MemoryStore> store) {
  return std::make_shared<MemoryContentStore>(std::move(store));
}

}  // namespace rux::store::memory
