// Purges over the in-memory stores and blob store. Space w1 of organisation o1; what
// each case trashes is written out with the records the files code would have left.
#include "core/domain/files/purge.hpp"

#include <gtest/gtest.h>

#include "core/blob/memory_blob_store.hpp"
#include "core/domain/files/entry_names.hpp"
#include "core/domain/files/folder_operations.hpp"
#include "core/domain/files/upload_file.hpp"
#include "core/events/build_event.hpp"
#include "core/identity/testing/hosted_setup.hpp"
#include "core/store/content_store.hpp"
#include "core/store/testing/forwarding_content_store.hpp"
#include "core/store/testing/outbox_types.hpp"
#include "proto/event_messages.hpp"

namespace rux {
namespace {

class Purge : public ::testing::Test {
 protected:
  Purge() { setup_.state.blobs = blobs_; }

  store::ContentStore& content() { return *setup_.state.stores.content; }
  void apply(std::vector<store::ContentChange> changes) { ASSERT_TRUE(content().apply_content_changes(changes, {})); }
  void claim(const std::string& parent, const std::string& name, const std::string& id, EntryKind kind) {
    ASSERT_FALSE(*content().claim_name({"o1", "w1", parent, entry_name_key(name), id, kind}));
  }
  // Whether another entry could take the name now.
  bool name_free(const std::string& parent, const std::string& name) {
    auto holder = content().claim_name({"o1", "w1", parent, entry_name_key(name), "probe", EntryKind::File});
    if (*holder) return false;
    EXPECT_TRUE(content().release_name({"o1", "w1", parent, entry_name_key(name), "probe", EntryKind::File}));
    return true;
  }

  FolderRecord folder(const std::string& id, const std::string& parent, bool trashed) {
    FolderRecord f;
    f.organisation_id = "o1";
    f.workspace_id = "w1";
    f.id = id;
    f.parent_id = parent;
    f.name = id + "-name";
    f.source = "rux";
    if (trashed) {
      f.status = FileStatus::Trashed;
      f.trashed_at = setup_.clock->now();
      f.trashed_by = "u1";
    }
    apply({store::change::PutFolder{f}});
    if (!trashed) {
      apply({store::change::PutListing{folder_listing_row(f)}});
      claim(parent, f.name, id, EntryKind::Folder);
    }
    return f;
  }
  // A file with one version per size; version keys under the file's prefix unless given.
  FileRecord file(const std::string& id, const std::string& parent, std::vector<std::int64_t> sizes,
                  bool trashed = false, std::vector<std::string> keys = {}) {
    FileRecord f;
    f.organisation_id = "o1";
    f.workspace_id = "w1";
    f.id = id;
    f.parent_id = parent;
    f.name = id + ".txt";
    f.current_version = static_cast<std::int32_t>(sizes.size());
    if (trashed) {
      f.status = FileStatus::Trashed;
      f.trashed_at = setup_.clock->now();
      f.trashed_by = "u1";
    }
    std::vector<store::ContentChange> changes{store::change::PutFile{f}};
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      FileVersionRecord v;
      v.organisation_id = "o1";
      v.file_id = id;
      v.version = static_cast<std::int32_t>(i + 1);
      v.id = id + "-v" + std::to_string(i + 1);
      v.object_key = i < keys.size() ? keys[i] : "orgs/o1/files/" + id + "/" + v.id;
      v.size_bytes = sizes[i];
      v.scan_status = ScanStatus::Clean;
      EXPECT_TRUE(blobs_->put(v.object_key, blob::body_of_bytes(std::string(sizes[i], 'x')), std::nullopt));
      changes.push_back(store::change::PutFileVersion{v});
    }
    if (!trashed) changes.push_back(store::change::PutListing{file_listing_row(f)});
    apply(changes);
    if (!trashed) claim(parent, f.name, id, EntryKind::File);
    return f;
  }
  void trash_row(const std::string& id, EntryKind kind) {
    apply({store::change::PutTrash{TrashRecord{.organisation_id = "o1", .workspace_id = "w1",
                                               .trashed_at = setup_.clock->now(), .id = id, .kind = kind,
                                               .name = id, .original_parent_id = "root", .trashed_by = "u1",
                                               .purge_after = setup_.clock->now()}}});
  }
  bool stored(const std::string& key) { return blobs_->get(key, std::nullopt).has_value(); }
  std::vector<std::string> subjects() {
    return testing::outbox_types(*setup_.state.stores.outbox, "o1", setup_.clock->now().plus_seconds(60));
  }

  testing::HostedSetup setup_;
  std::shared_ptr<blob::MemoryBlobStore> blobs_ = std::make_shared<blob::MemoryBlobStore>();
};

TEST_F(Purge, AFolderGoesWithEverythingBelowItAndGivesTheirNamesBack) {
  folder("top", "root", /*trashed=*/true);
  trash_row("top", EntryKind::Folder);
  file("f1", "top", {10, 5});
  file("f2", "top", {7});
  folder("sub", "top", false);
  file("f3", "sub", {3});
  // A row whose record is gone is removed on its own.
  EntryRow ghost;
  ghost.organisation_id = "o1";
  ghost.workspace_id = "w1";
  ghost.parent_id = "top";
  ghost.kind = EntryKind::File;
  ghost.name_key = ghost.id = ghost.name = "ghost";
  apply({store::change::PutListing{ghost}});

  auto counts = purge_trash_item(setup_.state, "o1", "w1", "top", PurgeReason::Manual);
  ASSERT_TRUE(counts) << counts.error().message;
  EXPECT_EQ(*counts, (PurgeCounts{.files = 3, .folders = 2, .bytes = 25}));
  for (const char* key : {"orgs/o1/files/f1/f1-v1", "orgs/o1/files/f1/f1-v2", "orgs/o1/files/f3/f3-v1"})
    EXPECT_FALSE(stored(key)) << key;
  EXPECT_FALSE(*content().get_folder("o1", "w1", "top"));
  EXPECT_FALSE(*content().get_folder("o1", "w1", "sub"));
  EXPECT_FALSE(*content().get_file("o1", "w1", "f3"));
  EXPECT_TRUE(content().list_children("o1", "w1", "top", std::nullopt, 10)->empty());
  EXPECT_TRUE(content().list_trash("o1", "w1", std::nullopt, 10)->empty());
  EXPECT_TRUE(name_free("top", "f1.txt"));
  EXPECT_TRUE(name_free("top", "sub-name"));
  EXPECT_TRUE(name_free("sub", "f3.txt"));
  const auto events = subjects();
  EXPECT_EQ(std::count(events.begin(), events.end(), "file.purged"), 3);
  EXPECT_EQ(std::count(events.begin(), events.end(), "folder.purged"), 2);

  // Again: nothing left to purge, and no error.
  EXPECT_EQ(*purge_trash_item(setup_.state, "o1", "w1", "top", PurgeReason::Manual), PurgeCounts{});
}

TEST_F(Purge, OnlyTrashedEntriesArePurged) {
  file("active", "root", {4});
  EXPECT_EQ(*purge_trash_item(setup_.state, "o1", "w1", "active", PurgeReason::Manual), PurgeCounts{});
  EXPECT_EQ(*purge_trash_item(setup_.state, "o1", "w1", "nothing", PurgeReason::Manual), PurgeCounts{});
  EXPECT_TRUE(*content().get_file("o1", "w1", "active"));
  EXPECT_TRUE(stored("orgs/o1/files/active/active-v1"));
}

TEST_F(Purge, AFileRestoredWhileItsPurgeRanKeepsItsRecordsAndContent) {
  const FileRecord trashed = file("a", "root", {6}, /*trashed=*/true);
  trash_row("a", EntryKind::File);
  auto interleaving = std::make_shared<store::testing::InterleavingContentStore>(setup_.state.stores.content);
  setup_.state.stores.content = interleaving;
  interleaving->before_next_apply = [&](store::ContentStore& inner) {
    FileRecord restored = trashed;
    restored.status = FileStatus::Active;
    restored.trashed_at.reset();
    restored.trashed_by.reset();
    restored.revision += 1;
    const store::ContentChange changes[] = {store::change::PutFile{restored}, store::change::DeleteTrash{"o1", "w1", "a"}};
    ASSERT_TRUE(inner.apply_content_changes(changes, {}));
  };

  auto counts = purge_trash_item(setup_.state, "o1", "w1", "a", PurgeReason::Manual);
  ASSERT_TRUE(counts) << counts.error().message;
  EXPECT_EQ(counts->files, 0u);
  auto kept = content().get_file("o1", "w1", "a");
  ASSERT_TRUE(kept && *kept);
  EXPECT_EQ((*kept)->status, FileStatus::Active);
  EXPECT_TRUE(stored("orgs/o1/files/a/a-v1"));
  EXPECT_TRUE(subjects().empty());
}

TEST_F(Purge, AnObjectAlreadyGoneStillCountsAndTheJobAddsUpItsItems) {
  file("a", "root", {6, 4}, /*trashed=*/true);
  trash_row("a", EntryKind::File);
  setup_.clock->advance_nanos(1'000'000'000);
  file("b", "root", {9}, /*trashed=*/true);
  trash_row("b", EntryKind::File);
  ASSERT_TRUE(blobs_->delete_key("orgs/o1/files/a/a-v1"));

  const auto outcome = run_file_purge(setup_.state, {}, jobs::PurgePayload{"o1", "w1", std::nullopt});
  ASSERT_EQ(outcome.kind, jobs::RunOutcome::Kind::Succeeded) << outcome.message;
  EXPECT_EQ(outcome.value, (boost::json::object{{"files", 2}, {"folders", 0}, {"bytes", 19}}));
  EXPECT_TRUE(content().list_trash("o1", "w1", std::nullopt, 10)->empty());

  // A stop between items leaves the rest for the next run.
  file("c", "root", {1}, /*trashed=*/true);
  trash_row("c", EntryKind::File);
  std::stop_source stop;
  stop.request_stop();
  EXPECT_EQ(run_file_purge(setup_.state, stop.get_token(), jobs::PurgePayload{"o1", "w1", std::nullopt}).kind,
            jobs::RunOutcome::Kind::Stopped);
  EXPECT_TRUE(*content().get_file("o1", "w1", "c"));
}

TEST_F(Purge, ADeletedSpacesFileTakesItsPrefixesAndExactlyItsOtherKeys) {
  // One version kept outside the file's prefixes, beside an object whose key merely
  // begins with that version's key: only the version's own object may go.
  file("f", "root", {2, 3}, /*trashed=*/true, {"orgs/o1/files/f/f-v1", "imports/o1/f-v2"});
  trash_row("f", EntryKind::File);
  ASSERT_TRUE(blobs_->put("orgs/o1/files/f/stray", blob::body_of_bytes("s"), std::nullopt));
  ASSERT_TRUE(blobs_->put("imports/o1/f-v2-copy", blob::body_of_bytes("keep"), std::nullopt));

  auto counts = purge_trash_item(setup_.state, "o1", "w1", "f", PurgeReason::WorkspaceDeleted);
  ASSERT_TRUE(counts);
  EXPECT_EQ(*counts, (PurgeCounts{.files = 1, .folders = 0, .bytes = 5}));
  EXPECT_FALSE(stored("orgs/o1/files/f/f-v1"));
  EXPECT_FALSE(stored("orgs/o1/files/f/stray"));
  EXPECT_FALSE(stored("imports/o1/f-v2"));
  EXPECT_TRUE(stored("imports/o1/f-v2-copy"));
}

TEST_F(Purge, DeletedSpacePiecesNameTheSpacesOwnPrefixesAndEverySpace) {
  EXPECT_EQ(space_runs_prefix("o1", "w1"), "runs/orgs/o1/w1/");
  EXPECT_EQ(space_apps_prefix("o1", "w1"), "apps/orgs/o1/w1/");
  const AppError changed = purge_changed_error("connections");
  EXPECT_EQ(changed.status, 500);
  EXPECT_EQ(changed.code, "internal");
  EXPECT_EQ(changed.message.find("connections"), std::string::npos);

  const std::vector<std::string> spaces{"w2", "w1"};
  const auto payload = events::Payload::file_purged(events::FilePurged{.file_id = "f", .version_count = 1,
                                                                       .bytes = 2, .reason = "manual"});
  const auto events = events_for_spaces(setup_.state, "o1", payload, spaces);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_NE(events[0].id, events[1].id);
  EXPECT_EQ(events[0].organisation_id, "o1");
}

}  // namespace
}  // namespace rux
