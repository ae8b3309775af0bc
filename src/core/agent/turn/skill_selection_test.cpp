#include <gtest/gtest.h>

#include "core/agent/turn/skill_selection.hpp"

namespace rux::turn {
namespace {

struct Skill {
  std::string id;
  std::vector<std::string> required_tools;
};

TEST(SkillSelection, OffersSkillsWhoseToolsTheTurnHas) {
  const std::vector<Skill> skills{{"plain", {}},
                                  {"reader", {"READ_Skill"}},
                                  {"app", {"crm__lookup"}},
                                  {"both", {"read_skill", "bash"}},
                                  {"accent", {"r\xc3\xa9\x61\x64"}}};
  const std::vector<std::string> tools{"read_skill", "bash", "R\xc3\xa9\x61\x64"};
  std::vector<std::string> ids;
  for (const Skill& s : clone_selected_skills(select_skills_by_tools(std::span<const Skill>(skills), tools)))
    ids.push_back(s.id);
  // Only ASCII letters fold: "R" matches "r", the bytes of "é" match themselves.
  EXPECT_EQ(ids, (std::vector<std::string>{"plain", "reader", "both", "accent"}));

  std::vector<std::string> none;
  const auto bare = select_skills_by_tools(std::span<const Skill>(skills), none);
  ASSERT_EQ(bare.size(), 1u);
  EXPECT_EQ(bare[0].get().id, "plain");
}

}  // namespace
}  // namespace rux::turn
