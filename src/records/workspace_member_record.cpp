#include "records/workspace_member_record.hpp"

#include "base/record_codec_impl.hpp"

RUX_RECORD_CODEC(rux::WorkspaceMemberRecord)

namespace rux {

WorkspaceMemberPage workspace_member_page(const WorkspaceMemberTable& table, std::string_view organisation_id,
                                          std::string_view workspace_id, std::optional<std::string_view> cursor,
                                          std::size_t limit) {
  WorkspaceMemberPage page;
  // The space's members are contiguous; start at the cursor (skipped itself) or at the
  // space's first key, and take one member more than the page to learn whether any
  // follow.
  auto it = table.lower_bound({std::string(organisation_id), std::string(workspace_id),
                               std::string(cursor.value_or(std::string_view()))});
  bool more = false;
  std::string_view last_user;
  for (; it != table.end(); ++it) {
    const auto& [org, space, user] = it->first;
    if (org != organisation_id || space != workspace_id) break;
    if (cursor && user == *cursor) continue;
    if (page.members.size() == limit) {
      more = true;
      break;
    }
    page.members.push_back(it->second);
    last_user = user;
  }
  if (more && limit > 0) page.next_cursor = std::string(last_user);
  return page;
}

std::vector<WorkspaceMemberRecord> memberships_of_user(const WorkspaceMemberTable& table,
                                                       std::string_view organisation_id, std::string_view user_id) {
  std::vector<WorkspaceMemberRecord> out;
  for (auto it = table.lower_bound({std::string(organisation_id), std::string(), std::string()});
       it != table.end() && std::get<0>(it->first) == organisation_id; ++it)
    if (std::get<2>(it->first) == user_id) out.push_back(it->second);
  return out;
}

}  // namespace rux
