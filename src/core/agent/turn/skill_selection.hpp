// Which of a space's skills a turn offers: those whose required tools the turn has. A
// skill that requires no tools is always offered. Names compare with ASCII letters
// folded, every other byte exact (all_names_found).
//
// Written over any skill record with a `required_tools` list of names, so the skills
// of packages and of the harness share it.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/agent/model/wire_helpers.hpp"

namespace rux::turn {

// The selected skills in the space's order, as references into `skills`.
template <class Skill>
[[nodiscard]] std::vector<std::reference_wrapper<const Skill>> select_skills_by_tools(
    std::span<const Skill> skills, std::span<const std::string> tool_names) {
  std::vector<std::reference_wrapper<const Skill>> selected;
  for (const Skill& skill : skills)
    if (all_names_found(skill.required_tools, tool_names)) selected.push_back(std::cref(skill));
  return selected;
}

template <class Skill>
[[nodiscard]] std::vector<Skill> clone_selected_skills(const std::vector<std::reference_wrapper<const Skill>>& selected) {
  return std::vector<Skill>(selected.begin(), selected.end());
}

}  // namespace rux::turn
