#include "core/domain/reach/reach_view.hpp"

#include <gtest/gtest.h>

namespace rux {
namespace {

using Path = std::vector<std::string>;

// "w1 read_write [w0 w1] [w0 hidden w1]; hidden write"
std::string shown(const std::vector<GraphReached>& groups) {
  std::string out;
  for (const auto& g : groups) {
    if (!out.empty()) out += "; ";
    out += g.workspace_id + " " + std::string(enum_text(g.permission));
    for (const auto& path : g.paths) {
      out += " [";
      for (std::size_t i = 0; i < path.size(); ++i) out += (i ? " " : "") + path[i];
      out += "]";
    }
  }
  return out;
}

TEST(ReachView, FoldsInvisibleSpacesIntoOneHiddenEntry) {
  const ReachTable reach = {
      {"a", {{Path{"s", "a"}}, true, false}},
      {"b", {{Path{"s", "x", "b"}, Path{"s", "a", "b"}}, true, true}},
      {"x", {{Path{"s", "x"}}, true, false}},
      {"y", {{Path{"s", "y"}}, false, true}},
      {"z", {{Path{"s", "z"}}, false, false}},
  };
  struct Case {
    std::string_view name;
    VisibleSpaces visible;
    std::string want;
  };
  const Case cases[] = {
      {"sees everything", {"s", "a", "b", "x", "y", "z"},
       "a read [s a]; b read_write [s x b] [s a b]; x read [s x]; y write [s y]; z read [s z]"},
      {"sees none of them", {"s"}, "hidden read_write"},
      {"a middle space is hidden", {"s", "a", "b"}, "a read [s a]; b read_write [s hidden b] [s a b]; hidden read_write"},
      {"a read-only and a write-only space fold", {"s", "a", "b", "z"},
       "a read [s a]; b read_write [s hidden b] [s a b]; z read [s z]; hidden read_write"},
      {"hidden without rights adds nothing", {"s", "a", "b", "x", "y"},
       "a read [s a]; b read_write [s x b] [s a b]; x read [s x]; y write [s y]"},
  };
  for (const Case& c : cases) EXPECT_EQ(shown(reached_groups(reach, c.visible)), c.want) << c.name;
  EXPECT_EQ(shown(reached_groups({}, {"s"})), "");
}

TEST(ReachView, OneEntryPerSpaceOfTheView) {
  const std::vector<std::string> spaces = {"a", "hidden", "b"};
  std::vector<std::string> asked;
  const ComputeReach compute = [&](std::string_view space, ReachDirection direction) {
    asked.push_back(std::string(space) + (direction == ReachDirection::Reaches ? ">" : "<"));
    ReachTable table;
    if (space == "a" && direction == ReachDirection::Reaches) table["b"] = {{Path{"a", "b"}}, true, false};
    if (space == "b" && direction == ReachDirection::ReachedBy) table["a"] = {{Path{"a", "b"}}, true, false};
    return table;
  };
  const VisibleSpaces visible = {"a", "b"};
  ReachEntries entries(spaces, compute, visible);
  std::vector<WorkspaceGraphReach> got;
  while (auto entry = entries.next_reach_entry()) got.push_back(std::move(*entry));
  EXPECT_FALSE(entries.next_reach_entry());

  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].workspace_id, "a");
  EXPECT_EQ(shown(got[0].reaches), "b read [a b]");
  EXPECT_TRUE(got[0].reached_by.empty());
  EXPECT_EQ(got[1].workspace_id, "b");
  EXPECT_EQ(shown(got[1].reached_by), "a read [a b]");
  EXPECT_EQ(asked, (std::vector<std::string>{"a>", "a<", "b>", "b<"}));
}

}  // namespace
}  // namespace rux
