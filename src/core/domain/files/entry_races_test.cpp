// Renames, moves, trashing, saves and restores while another writer changes the entry
// between the request's read and its write, over the hosted setup: u1 administers space
// w1, whose top level holds the file "a.txt" (f1, its clean version 1 stored) and the
// folder "docs" (d1), both at revision 1. The other writer's change is never written
// over: the request is made again on top of it, and what no longer holds then (an
// If-Match, the version a save is based on) gets the usual 412.
#include <gtest/gtest.h>

#include <functional>

#include "core/blob/memory_blob_store.hpp"
#include "core/domain/files/entry_move.hpp"
#include "core/domain/files/entry_names.hpp"
#include "core/domain/files/folder_operations.hpp"
#include "core/domain/files/trash.hpp"
#include "core/domain/files/trash_can.hpp"
#include "core/domain/files/upload_file.hpp"
#include "core/domain/files/versions.hpp"
#include "core/domain/files/write_version.hpp"
#include "core/identity/principal.hpp"
#include "core/identity/testing/hosted_setup.hpp"
#include "core/store/content_store.hpp"
#include "core/store/testing/forwarding_content_store.hpp"
#include "core/store/workspace_store.hpp"

namespace rux {
namespace {

using Meanwhile = std::function<void(store::ContentStore&)>;

FileRecord stored_a() {
  FileRecord f;
  f.organisation_id = "o1";
  f.workspace_id = "w1";
  f.id = "f1";
  f.parent_id = "root";
  f.name = "a.txt";
  f.current_version = 1;
  f.current_version_id = "v1";
  f.scan_status = ScanStatus::Scanning;
  f.revision = 1;
  return f;
}

FolderRecord stored_docs() {
  FolderRecord d;
  d.organisation_id = "o1";
  d.workspace_id = "w1";
  d.id = "d1";
  d.parent_id = "root";
  d.name = "docs";
  d.source = "rux";
  d.revision = 1;
  return d;
}

void apply(store::ContentStore& content, std::vector<store::ContentChange> changes) {
  auto applied = content.apply_content_changes(changes, {});
  ASSERT_TRUE(applied) << applied.error().chain_text();
  ASSERT_EQ(*applied, store::ContentApplyOutcome::Applied);
}

// The other writers: a save of version 2, a scan verdict, renames.
void save_v2(store::ContentStore& content) {
  FileRecord f = stored_a();
  f.current_version = 2;
  f.current_version_id = "v2";
  f.revision = 2;
  apply(content, {store::change::PutFile{f}, store::change::PutListing{file_listing_row(f)}});
}
void scan_clean(store::ContentStore& content) {
  FileRecord f = stored_a();
  f.scan_status = ScanStatus::Clean;
  f.revision = 2;
  apply(content, {store::change::PutFile{f}, store::change::PutListing{file_listing_row(f)}});
}
void rename_file_to_c(store::ContentStore& content) {
  FileRecord f = stored_a();
  f.name = "c.txt";
  f.revision = 2;
  apply(content, {store::change::DeleteListing{file_listing_row(stored_a())}, store::change::PutFile{f},
                  store::change::PutListing{file_listing_row(f)}});
}
void rename_folder_to_papers(store::ContentStore& content) {
  FolderRecord d = stored_docs();
  d.name = "papers";
  d.revision = 2;
  apply(content, {store::change::DeleteListing{folder_listing_row(stored_docs())}, store::change::PutFolder{d},
                  store::change::PutListing{folder_listing_row(d)}});
}

struct Tree {
  Tree() {
    WorkspaceRecord w;
    w.organisation_id = "o1";
    w.id = "w1";
    w.name = "Team";
    w.revision = 1;
    const std::vector<WorkspaceMemberRecord> members{
        {"o1", "w1", "u1", WorkspaceRole::Admin, JoinedVia::Added, std::nullopt, {}, {}, MemberType::User}};
    EXPECT_TRUE(setup_.state.stores.workspaces->create_workspace(w, members, {}));
    content_ = std::make_shared<store::testing::InterleavingContentStore>(setup_.state.stores.content);
    setup_.state.stores.content = content_;
    setup_.state.blobs = std::make_shared<blob::MemoryBlobStore>();
    FileVersionRecord v1;
    v1.organisation_id = "o1";
    v1.file_id = "f1";
    v1.version = 1;
    v1.id = "v1";
    v1.object_key = "orgs/o1/files/f1/v1";
    v1.size_bytes = 3;
    v1.scan_status = ScanStatus::Clean;
    EXPECT_TRUE(setup_.state.blobs->put(v1.object_key, blob::body_of_bytes("old"), 3));
    EXPECT_TRUE(*content_->claim_version_number("o1", "f1", 1, "v1"));
    apply(*content_, {store::change::PutFile{stored_a()}, store::change::PutListing{file_listing_row(stored_a())},
                      store::change::PutFileVersion{v1}, store::change::PutFolder{stored_docs()},
                      store::change::PutListing{folder_listing_row(stored_docs())}});
    claim("a.txt", "f1", EntryKind::File);
    claim("docs", "d1", EntryKind::Folder);
  }

  Principal owner() { return *load_user_principal(setup_.state, std::nullopt, "o1", "u1"); }
  store::NameClaim name_claim(const std::string& name, const std::string& id, EntryKind kind) {
    return {"o1", "w1", "root", entry_name_key(name), id, kind};
  }
  void claim(const std::string& name, const std::string& id, EntryKind kind) {
    auto holder = content_->claim_name(name_claim(name, id, kind));
    ASSERT_TRUE(holder && !*holder);
  }
  FileRecord file() { return **content_->get_file("o1", "w1", "f1"); }
  FolderRecord folder() { return **content_->get_folder("o1", "w1", "d1"); }

  testing::HostedSetup setup_;
  std::shared_ptr<store::testing::InterleavingContentStore> content_;
};

// The answer's status (200 for a success), its error code.
struct Answer {
  int status = 200;
  std::string code;
};
template <class T>
Answer answer_of(const Result<T>& result) {
  if (result) return {};
  return {result.error().status, result.error().code};
}

TEST(EntryRaces, ARenameOrATrashNeverWritesOverAChangeMadeSinceItsRead) {
  const std::optional<std::string_view> none;
  const std::optional<std::string_view> r1 = "\"r1\"";
  struct Case {
    const char* what;
    std::function<Answer(Tree&)> request;
    Meanwhile meanwhile;
    Answer expected;
    std::function<void(Tree&)> check;
  };
  const auto rename_file = [](std::optional<std::string_view> if_match) {
    return [if_match](Tree& t) {
      return answer_of(files_update_file(t.setup_.state, t.owner(), "o1", "w1", "f1",
                                         UpdateEntry{.name = "b.txt", .parent_id = std::nullopt}, if_match));
    };
  };
  const auto trash_a = [](std::optional<std::string_view> if_match) {
    return [if_match](Tree& t) { return answer_of(trash_file(t.setup_.state, t.owner(), "o1", "w1", "f1", if_match)); };
  };
  const Case cases[] = {
      {"a rename over a save",
       rename_file(none),
       save_v2,
       {},
       [](Tree& t) {
         EXPECT_EQ(t.file().name, "b.txt");
         EXPECT_EQ(t.file().current_version_id, "v2");
         EXPECT_EQ(t.file().revision, 3u);
       }},
      {"a rename with If-Match over another rename",
       rename_file(r1),
       rename_file_to_c,
       {412, "precondition_failed"},
       [](Tree& t) {
         EXPECT_EQ(t.file().name, "c.txt");
         // The name the refused rename claimed is free again.
         auto holder = t.content_->claim_name(t.name_claim("b.txt", "other", EntryKind::File));
         ASSERT_TRUE(holder);
         EXPECT_FALSE(*holder);
       }},
      {"a trash over a scan verdict",
       trash_a(none),
       scan_clean,
       {},
       [](Tree& t) {
         EXPECT_EQ(t.file().status, FileStatus::Trashed);
         EXPECT_EQ(t.file().scan_status, ScanStatus::Clean);
         EXPECT_EQ(t.file().revision, 3u);
       }},
      {"a trash with If-Match over a save",
       trash_a(r1),
       save_v2,
       {412, "precondition_failed"},
       [](Tree& t) {
         EXPECT_EQ(t.file().status, FileStatus::Active);
         EXPECT_EQ(t.file().current_version_id, "v2");
         auto trash = t.content_->list_trash("o1", "w1", std::nullopt, 10);
         ASSERT_TRUE(trash);
         EXPECT_TRUE(trash->empty());
       }},
      {"a folder rename with If-Match over another rename",
       [r1](Tree& t) {
         return answer_of(files_update_folder(t.setup_.state, t.owner(), "o1", "w1", "d1",
                                              UpdateEntry{.name = "reports", .parent_id = std::nullopt}, r1));
       },
       rename_folder_to_papers,
       {412, "precondition_failed"},
       [](Tree& t) { EXPECT_EQ(t.folder().name, "papers"); }},
      {"a folder trash over a rename",
       [](Tree& t) { return answer_of(files_trash_folder(t.setup_.state, t.owner(), "o1", "w1", "d1", std::nullopt)); },
       rename_folder_to_papers,
       {},
       [](Tree& t) {
         EXPECT_EQ(t.folder().status, FileStatus::Trashed);
         EXPECT_EQ(t.folder().name, "papers");
         EXPECT_EQ(t.folder().revision, 3u);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Tree tree;
    tree.content_->before_next_apply = c.meanwhile;
    const Answer got = c.request(tree);
    EXPECT_EQ(got.status, c.expected.status);
    EXPECT_EQ(got.code, c.expected.code);
    c.check(tree);
  }
}

TEST(EntryRaces, ASaveOrARestoreBuildsOnAChangeMadeSinceItsReadWhileItsBaseHolds) {
  const auto save = [](Tree& t) {
    return answer_of(files_write_content(t.setup_.state, t.owner(), "o1", "w1", "f1", "\"v1\"", std::nullopt, 3,
                                         blob::body_of_bytes("new")));
  };
  const auto restore = [](Tree& t) {
    return answer_of(files_restore_version(t.setup_.state, t.owner(), "o1", "w1", "f1", 1, "\"v1\""));
  };
  struct Case {
    const char* what;
    std::function<Answer(Tree&)> request;
    Meanwhile meanwhile;
    Answer expected;
    const char* name;
    std::int32_t current_version;
    std::uint64_t revision;
  };
  const Case cases[] = {
      {"a save over a scan verdict", save, scan_clean, {}, "a.txt", 2, 3},
      {"a save over a rename", save, rename_file_to_c, {}, "c.txt", 2, 3},
      {"a save over another save", save, save_v2, {412, "version_conflict"}, "a.txt", 2, 2},
      {"a restore over a rename", restore, rename_file_to_c, {}, "c.txt", 2, 3},
      {"a restore over another save", restore, save_v2, {412, "version_conflict"}, "a.txt", 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Tree tree;
    tree.content_->before_next_apply = c.meanwhile;
    const Answer got = c.request(tree);
    EXPECT_EQ(got.status, c.expected.status);
    EXPECT_EQ(got.code, c.expected.code);
    const FileRecord file = tree.file();
    EXPECT_EQ(file.name, c.name);
    EXPECT_EQ(file.current_version, c.current_version);
    EXPECT_EQ(file.revision, c.revision);
    if (c.expected.status == 200) {
      EXPECT_NE(file.current_version_id, "v2");  // the request's own version, not the other writer's
      auto version = tree.content_->get_file_version("o1", "f1", 2);
      ASSERT_TRUE(version && *version);
      EXPECT_EQ((*version)->id, file.current_version_id);
    } else {
      EXPECT_EQ(file.current_version_id, "v2");
      // The refused request's number is free again and its version was never stored.
      EXPECT_TRUE(*tree.content_->claim_version_number("o1", "f1", 2, "v2"));
      auto version = tree.content_->get_file_version("o1", "f1", 2);
      ASSERT_TRUE(version);
      EXPECT_FALSE(*version);
    }
  }
}

TEST(EntryRaces, ATrashRestoreStartsAgainOnWhatAnotherWriterLeft) {
  struct Case {
    const char* what;
    Meanwhile meanwhile;
    Answer expected;
    ScanStatus scan_status;
    std::uint64_t revision;
  };
  // f1 is put in the trash first; the other writer then records a scan verdict on it, or
  // restores it itself.
  const auto verdict_in_trash = [](store::ContentStore& content) {
    FileRecord f = **content.get_file("o1", "w1", "f1");
    f.scan_status = ScanStatus::Clean;
    f.revision += 1;
    apply(content, {store::change::PutFile{f}});
  };
  const auto restored_by_another = [](store::ContentStore& content) {
    FileRecord f = **content.get_file("o1", "w1", "f1");
    f.status = FileStatus::Active;
    f.trashed_at.reset();
    f.trashed_by.reset();
    f.revision += 1;
    apply(content, {store::change::PutFile{f}, store::change::PutListing{file_listing_row(f)},
                    store::change::DeleteTrash{"o1", "w1", "f1"}});
  };
  const Case cases[] = {
      {"over a scan verdict", verdict_in_trash, {}, ScanStatus::Clean, 4},
      {"over another restore", restored_by_another, {404, "not_found"}, ScanStatus::Scanning, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Tree tree;
    ASSERT_TRUE(trash_file(tree.setup_.state, tree.owner(), "o1", "w1", "f1", std::nullopt));
    tree.content_->before_next_apply = c.meanwhile;
    const Answer got = answer_of(files_restore_trash(tree.setup_.state, tree.owner(), "o1", "w1", "f1"));
    EXPECT_EQ(got.status, c.expected.status);
    EXPECT_EQ(got.code, c.expected.code);
    const FileRecord file = tree.file();
    EXPECT_EQ(file.status, FileStatus::Active);
    EXPECT_EQ(file.name, "a.txt");
    EXPECT_EQ(file.scan_status, c.scan_status);
    EXPECT_EQ(file.revision, c.revision);
    // Whoever restored it, the file holds its name.
    auto holder = tree.content_->claim_name(tree.name_claim("a.txt", "other", EntryKind::File));
    ASSERT_TRUE(holder);
    EXPECT_EQ(*holder, (store::NameHolder{"f1", EntryKind::File}));
  }
}

}  // namespace
}  // namespace rux
