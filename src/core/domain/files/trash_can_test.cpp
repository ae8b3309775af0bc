// The trash as people use it, over the hosted setup: u1 administers space w1, which
// holds the folder "docs".
#include "core/domain/files/trash_can.hpp"

#include <gtest/gtest.h>

#include "base/page_cursor.hpp"
#include "core/domain/files/entry_names.hpp"
#include "core/domain/files/folder_operations.hpp"
#include "core/identity/principal.hpp"
#include "core/identity/testing/hosted_setup.hpp"
#include "core/store/content_store.hpp"
#include "core/store/workspace_store.hpp"

namespace rux {
namespace {

class TrashCan : public ::testing::Test {
 protected:
  TrashCan() {
    WorkspaceRecord w;
    w.organisation_id = "o1";
    w.id = "w1";
    w.name = "Team";
    w.revision = 1;
    const std::vector<WorkspaceMemberRecord> members{
        {"o1", "w1", "u1", WorkspaceRole::Admin, JoinedVia::Added, std::nullopt, {}, {}, MemberType::User}};
    EXPECT_TRUE(setup_.state.stores.workspaces->create_workspace(w, members, {}));
    FolderRecord docs;
    docs.organisation_id = "o1";
    docs.workspace_id = "w1";
    docs.id = "docs";
    docs.parent_id = "root";
    docs.name = "docs";
    docs.source = "rux";
    apply({store::change::PutFolder{docs}, store::change::PutListing{folder_listing_row(docs)}});
    claim("root", "docs", "docs");
  }

  store::ContentStore& content() { return *setup_.state.stores.content; }
  Principal owner() { return *load_user_principal(setup_.state, std::nullopt, "o1", "u1"); }
  void apply(std::vector<store::ContentChange> changes) { ASSERT_TRUE(content().apply_content_changes(changes, {})); }
  void claim(const std::string& parent, const std::string& name, const std::string& id) {
    ASSERT_FALSE(*content().claim_name({"o1", "w1", parent, entry_name_key(name), id, EntryKind::File}));
  }
  // A file in the trash that came from `parent`, trashed `seconds` after the start.
  void trashed(const std::string& id, const std::string& name, const std::string& parent, int seconds = 0) {
    const Timestamp at = setup_.clock->now().plus_seconds(seconds);
    FileRecord f;
    f.organisation_id = "o1";
    f.workspace_id = "w1";
    f.id = id;
    f.parent_id = parent;
    f.name = name;
    f.status = FileStatus::Trashed;
    f.trashed_at = at;
    f.trashed_by = "u1";
    apply({store::change::PutFile{f},
           store::change::PutTrash{TrashRecord{.organisation_id = "o1", .workspace_id = "w1", .trashed_at = at,
                                               .id = id, .kind = EntryKind::File, .name = name,
                                               .original_parent_id = parent, .trashed_by = "u1",
                                               .purge_after = at.plus_seconds(30 * 86'400)}}});
  }

  testing::HostedSetup setup_;
};

TEST_F(TrashCan, ARestoreTakesTheFirstFreeNameOfTwenty) {
  claim("docs", "report.pdf", "other");
  trashed("x", "report.pdf", "docs");
  trashed("y", "report.pdf", "docs");
  auto first = files_restore_trash(setup_.state, owner(), "o1", "w1", "x");
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->entry.name, "report (restored).pdf");
  EXPECT_TRUE(first->renamed);
  EXPECT_EQ(first->restored_to_parent_id, "docs");
  EXPECT_EQ(files_restore_trash(setup_.state, owner(), "o1", "w1", "y")->entry.name, "report (restored 2).pdf");

  // Its own name and the nineteen suffixed ones all taken: the entry stays in the trash.
  trashed("z", "notes", "docs");
  claim("docs", "notes", "n0");
  claim("docs", "notes (restored)", "n1");
  for (int i = 2; i < 20; ++i) claim("docs", "notes (restored " + std::to_string(i) + ")", "n" + std::to_string(i));
  auto full = files_restore_trash(setup_.state, owner(), "o1", "w1", "z");
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().code, "name_taken");
  EXPECT_EQ(full.error().details->at("existing_id"), "n19");
  EXPECT_EQ((*content().get_file("o1", "w1", "z"))->status, FileStatus::Trashed);

  // A folder that is gone sends the entry to the top, under its own name when free.
  trashed("lost", "lost.txt", "gone-folder");
  auto top = files_restore_trash(setup_.state, owner(), "o1", "w1", "lost");
  ASSERT_TRUE(top);
  EXPECT_EQ(top->restored_to_parent_id, "root");
  EXPECT_FALSE(top->renamed);
  EXPECT_EQ(files_restore_trash(setup_.state, owner(), "o1", "w1", "lost").error().message, "trash item not found");
}

TEST_F(TrashCan, PagesRunNewestFirstAndRefuseCursorsThatDoNotReadBack) {
  trashed("a", "a.txt", "docs", 1);
  trashed("b", "b.txt", "gone-folder", 2);
  trashed("c", "c.txt", "root", 3);
  auto first = files_list_trash(setup_.state, owner(), "o1", "w1", 2, std::nullopt);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->items.size(), 2u);
  EXPECT_EQ(first->items[0].id, "c");
  EXPECT_EQ(first->items[0].original_path.size(), 1u);
  EXPECT_EQ(first->items[0].original_path[0].name, "Team");
  EXPECT_EQ(first->items[1].original_path.size(), 1u);  // its folder is gone
  ASSERT_TRUE(first->next_cursor);
  auto rest = files_list_trash(setup_.state, owner(), "o1", "w1", 2, first->next_cursor);
  ASSERT_TRUE(rest);
  ASSERT_EQ(rest->items.size(), 1u);
  EXPECT_EQ(rest->items[0].original_path.back().name, "docs");
  EXPECT_FALSE(rest->next_cursor);
  EXPECT_FALSE(files_list_trash(setup_.state, owner(), "o1", "w1", 3, std::nullopt)->next_cursor);

  for (const std::string& bad : {std::string("zz!"), encode_cursor("no-bar"), encode_cursor("12x|a"),
                                 encode_cursor("99999999999999999999|a")}) {
    auto refused = files_list_trash(setup_.state, owner(), "o1", "w1", std::nullopt, bad);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().message, "invalid cursor") << bad;
  }
  EXPECT_EQ(files_list_trash(setup_.state, owner(), "o1", "w1", 101, std::nullopt).error().message,
            "limit must be between 1 and 100");
}

}  // namespace
}  // namespace rux
