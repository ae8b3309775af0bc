// Content in memory, where only the in-memory state shows: a creation through a reaching
// space leaves its drop-box record for the space-graph store. What both back ends share
// runs from store/testing/content_cases.hpp.
#include <gtest/gtest.h>

#include "core/store/content_store.hpp"
#include "core/store/memory/content_tables.hpp"
#include "core/store/memory/memory_stores.hpp"

namespace rux::store::memory {
namespace {

TEST(MemoryContentStore, AReachCreationIsKeptForTheSpaceGraph) {
  auto mem = std::make_shared<MemoryStore>(std::make_shared<ManualClock>());
  auto content = make_content_store(mem);
  const DropBoxRecord first{"o1", "w1", "w2", "f1", Timestamp{10, 0}, EntryKind::File};
  DropBoxRecord again = first;
  again.created_at = Timestamp{20, 0};
  const DropBoxRecord other{"o1", "w1", "w3", "f1", Timestamp{30, 0}, EntryKind::File};
  const std::vector<ContentChange> changes = {change::NoteReachCreation{first}, change::NoteReachCreation{other},
                                              change::NoteReachCreation{again}};
  ASSERT_TRUE(content->apply_content_changes(changes, {}));

  const auto kept = mem->run([](MemoryState& state) {
    return state.tables<DropBoxTables>().records.list(KeyedTable<4, DropBoxRecord>::Prefix<3>{"o1", "w1", "w2"});
  });
  EXPECT_EQ(kept, std::vector<DropBoxRecord>{again});
  EXPECT_EQ(mem->run([](MemoryState& state) { return state.tables<DropBoxTables>().records.size(); }), 2u);
}

}  // namespace
}  // namespace rux::store::memory
