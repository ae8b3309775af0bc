// The start-up's claim repair over a small file tree: one folder and one file with
// valid claims beside claims whose entry is gone, was renamed, moved, or has a body
// that does not read, and version claims with and without their version.
#include <gtest/gtest.h>

#include "core/store/sqlite/sqlite_store.hpp"
#include "core/store/sqlite/test_support.hpp"

namespace rux::store::sqlite {
namespace {

using namespace test_support;

// Stands in for the files' name-key rule; only ASCII case matters in these names.
std::string lower_name_key(std::string_view name) {
  std::string key(name);
  for (char& c : key) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return key;
}

TEST(ClaimRepair, RemovesStaleClaimsAndKeepsValidOnes) {
  ScratchFolder folder;
  auto store = open_store(folder, std::make_shared<ManualClock>());
  execute(*store,
          "INSERT INTO folders VALUES "
          "('o', 's', 'docs', '{\"parent_id\":\"root\",\"name\":\"Docs\"}'), "
          "('o', 's', 'renamed', '{\"parent_id\":\"root\",\"name\":\"New name\"}'), "
          "('o', 's', 'moved', '{\"parent_id\":\"docs\",\"name\":\"Moved\"}'), "
          "('o', 's', 'garbled', 'not json')");
  execute(*store,
          "INSERT INTO files VALUES ('o', 's', 'notes', '{\"parent_id\":\"docs\",\"name\":\"Notes.MD\"}'), "
          "('o', 'other-space', 'docs', '{\"parent_id\":\"root\",\"name\":\"Docs\"}')");
  execute(*store,
          "INSERT INTO name_claims VALUES "
          "('o', 's', 'root', 'docs', 'docs', 0), "          // valid folder claim
          "('o', 's', 'docs', 'notes.md', 'notes', 1), "     // valid file claim
          "('o', 's', 'root', 'gone', 'gone', 0), "          // entry deleted
          "('o', 's', 'root', 'old name', 'renamed', 0), "   // renamed since
          "('o', 's', 'root', 'moved', 'moved', 0), "        // moved to another parent
          "('o', 's', 'root', 'garbled', 'garbled', 0), "    // unreadable body
          "('o', 's', 'root', 'docs-as-file', 'docs', 1), "  // kind names the wrong table
          "('o', 's2', 'root', 'docs', 'docs', 0)");         // same id, other space
  execute(*store, "INSERT INTO file_versions VALUES ('o', 'notes', 1, 'blob-1', '{}')");
  execute(*store,
          "INSERT INTO version_claims VALUES ('o', 'notes', 1, 'v1'), ('o', 'notes', 2, 'v2'), "
          "('o', 'other', 1, 'v3')");

  auto repaired = store->repair_claims(lower_name_key);
  ASSERT_TRUE(repaired) << repaired.error().chain_text();
  EXPECT_EQ(query_text(*store,
                       "SELECT group_concat(entry_id || '@' || workspace_id, ' ') FROM "
                       "(SELECT * FROM name_claims ORDER BY entry_id)"),
            "docs@s notes@s");
  EXPECT_EQ(query_text(*store, "SELECT group_concat(version_id) FROM version_claims"), "v1");
}

}  // namespace
}  // namespace rux::store::sqlite
