// The tables of spaces, their name claims and their members. The space store keeps
// them; the user store removes a deleted user's memberships from the same table.
#pragma once

#include <iterator>
#include <string>
#include <string_view>
#include <tuple>

#include "core/store/memory/keyed_table.hpp"
#include "records/workspace_member_record.hpp"
#include "records/workspace_record.hpp"

namespace rux::store::memory {

struct WorkspaceTables {
  WorkspaceTable workspaces;                       // (organisation id, space id), deleted ones too
  KeyedTable<2, std::string> workspace_names;      // (organisation id, name key) -> space id
  WorkspaceMemberTable workspace_members;          // (organisation id, space id, user id)

  // Removes every membership of one person (or service identity) in the organisation.
  void remove_memberships_of(std::string_view organisation_id, std::string_view user_id) {
    for (auto it = workspace_members.lower_bound({std::string(organisation_id), std::string(), std::string()});
         it != workspace_members.end() && std::get<0>(it->first) == organisation_id;) {
      it = std::get<2>(it->first) == user_id ? workspace_members.erase(it) : std::next(it);
    }
  }
  // Removes every member of one space.
  void remove_members_of(std::string_view organisation_id, std::string_view workspace_id) {
    auto it = workspace_members.lower_bound({std::string(organisation_id), std::string(workspace_id), std::string()});
    while (it != workspace_members.end() && std::get<0>(it->first) == organisation_id &&
           std::get<1>(it->first) == workspace_id)
      it = workspace_members.erase(it);
  }
};

}  // namespace rux::store::memory
