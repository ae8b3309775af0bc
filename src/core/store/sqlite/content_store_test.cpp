// Content over the SQLite store, where only the database shows: a change set that fails
// part-way leaves nothing behind, events included; the key columns beside each body;
// bodies that no longer decode. What both back ends share runs from
// store/testing/content_cases.hpp.
#include <gtest/gtest.h>

#include "core/store/sqlite/test_support.hpp"
#include "core/store/sqlite/unix_nanos.hpp"
#include "core/store/testing/content_cases.hpp"

namespace rux::store::sqlite {
namespace {

using namespace test_support;

class ContentStoreTest : public testing::ContentCases<SqliteBackEnd> {
 protected:
  std::int64_t count(std::string_view table) {
    return query_int(*back_end_.store, "SELECT count(*) FROM " + std::string(table));
  }
  bool folder_present(std::string_view id) {
    auto f = content().get_folder("o1", "w1", id);
    EXPECT_TRUE(f) << f.error().chain_text();
    return f && *f;
  }
};

TEST_F(ContentStoreTest, AChangeSetWhoseFifthElementFailsLeavesTheDatabaseAsItWas) {
  // A file row whose body no longer decodes: a put of that file must read it first.
  execute(*back_end_.store,
          "INSERT INTO files (organisation_id, workspace_id, id, body) VALUES ('o1', 'w1', 'bad', '{\"id\":')");
  apply({change::PutFolder{folder("d0")}}, events({"e0"}));
  const std::int64_t outbox_before = count("outbox");
  const std::int64_t emails_before = count("pending_emails");

  const std::vector<ContentChange> changes = {
      change::PutFolder{folder("d1")},
      change::PutListing{row("root", EntryKind::Folder, "d1", "d1")},
      change::PutFileVersion{version("bad", 2)},
      change::DeleteFolder{"o1", "w1", "d0"},
      change::PutFile{file("bad")},
      change::PutTrash{trashed("d1", t_, t_)},
  };
  const auto set_events = events({"e1", "e2"});
  auto applied = content().apply_content_changes(changes, set_events);
  ASSERT_FALSE(applied);
  EXPECT_FALSE(applied.error().is_conflict());
  EXPECT_NE(applied.error().chain_text().find("a file"), std::string::npos) << applied.error().chain_text();

  EXPECT_EQ(count("folders"), 1);  // d0 still there, d1 never came
  EXPECT_TRUE(folder_present("d0"));
  EXPECT_EQ(count("listings"), 0);
  EXPECT_EQ(count("file_versions"), 0);
  EXPECT_EQ(count("trash"), 0);
  EXPECT_EQ(count("outbox"), outbox_before);
  EXPECT_EQ(count("pending_emails"), emails_before);
  EXPECT_FALSE(committed("e1"));

  // A mark of that file fails the same way; the connection stays usable.
  EXPECT_FALSE(content().apply_content_changes(
      std::vector<ContentChange>{change::MarkServed{"o1", "w1", "bad", "v1", 1}}, {}));
  EXPECT_FALSE(content().get_file("o1", "w1", "bad"));
  apply({change::PutFolder{folder("d1")}}, events({"e3"}));
  EXPECT_TRUE(committed("e3"));
  EXPECT_EQ(count("folders"), 2);
}

TEST_F(ContentStoreTest, KeyColumnsStandBesideEachBody) {
  const FolderRecord d1 = folder("d1");
  const FileVersionRecord v1 = version("f1", 1);
  TrashRecord trash = trashed("d1", Timestamp{1'772'323'200, 5}, Timestamp{1'772'409'599, 0});  // purge 2026-03-01
  trash.kind = EntryKind::Folder;
  apply({change::PutFolder{d1}, change::PutFileVersion{v1},
         change::PutListing{row("root", EntryKind::Folder, "d1", "d1")},
         change::PutListing{row("root", EntryKind::File, "f1", "f1")}, change::PutTrash{trash}});
  ASSERT_TRUE(content().put_pending_object(PendingObject{"k1", "o1", Timestamp{1'772'409'599, 999'000'000}}));

  const SqliteStore& db = *back_end_.store;
  EXPECT_EQ(query_text(db, "SELECT body FROM folders"), write_record(d1));
  EXPECT_EQ(query_text(db, "SELECT object_key FROM file_versions"), v1.object_key);
  EXPECT_EQ(query_text(db, "SELECT group_concat(id || ':' || kind, ' ') FROM (SELECT * FROM listings ORDER BY id)"),
            "d1:0 f1:1");
  EXPECT_EQ(query_text(db, "SELECT due_day FROM trash"), "2026-03-01");
  EXPECT_EQ(query_int(db, "SELECT trashed_at_ns FROM trash"), unix_nanos(trash.trashed_at));
  EXPECT_EQ(query_text(db, "SELECT created_day FROM pending_objects"), "2026-03-01");

  auto due = content().list_trash_due(CivilDate{2026, 3, 1});
  ASSERT_TRUE(due);
  ASSERT_EQ(due->size(), 1u);
  EXPECT_EQ(due->front().kind, EntryKind::Folder);
}

TEST_F(ContentStoreTest, ABodyThatDoesNotDecodeFailsItsRead) {
  execute(*back_end_.store,
          "INSERT INTO folders (organisation_id, workspace_id, id, body) VALUES ('o1', 'w1', 'd1', '[]')");
  execute(*back_end_.store,
          "INSERT INTO listings (organisation_id, workspace_id, parent_id, kind, name_key, id, body) "
          "VALUES ('o1', 'w1', 'root', 0, 'a', 'd1', 'not json')");
  auto folder = content().get_folder("o1", "w1", "d1");
  ASSERT_FALSE(folder);
  EXPECT_FALSE(folder.error().is_conflict());
  EXPECT_FALSE(content().list_children("o1", "w1", "root", std::nullopt, 10));
  // The name search reads key columns only, so the row is still found.
  EXPECT_EQ(searched("a"), "d1/");
}

}  // namespace
}  // namespace rux::store::sqlite
