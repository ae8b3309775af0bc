// Renames, moves and trashing while another writer changes the entry between the
// request's read and its write, over the hosted setup: u1 administers space w1, whose
// top level holds the file "a.txt" (f1) and the folder "docs" (d1), both at revision 1.
// The other writer's change is never written over: without If-Match the request is
// made again on top of it, with an If-Match it gets the usual 412.
#include <gtest/gtest.h>

#include <functional>

#include "core/domain/files/entry_move.hpp"
#include "core/domain/files/entry_names.hpp"
#include "core/domain/files/folder_operations.hpp"
#include "core/domain/files/trash.hpp"
#include "core/domain/files/upload_file.hpp"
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
    apply(*content_,
          {store::change::PutFile{stored_a()}, store::change::PutListing{file_listing_row(stored_a())},
           store::change::PutFolder{stored_docs()}, store::change::PutListing{folder_listing_row(stored_docs())}});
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

}  // namespace
}  // namespace rux
