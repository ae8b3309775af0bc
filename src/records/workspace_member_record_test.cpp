#include "records/workspace_member_record.hpp"

#include <gtest/gtest.h>

#include "records/testing/stored_texts.hpp"

namespace rux {
namespace {

using testing::outcome;
using testing::without_position;
using testing::replace;
using testing::kWorkspaceMember;

TEST(WorkspaceMemberRecord, MemberTypesAndRoles) {
  struct Case {
    std::string text;
    std::string_view outcome;  // the text read back, or the failure without its position
  };
  const Case cases[] = {
      // No member type is a person; null is not.
      {replace(kWorkspaceMember, R"(,"member_type":"user")", ""), kWorkspaceMember},
      {replace(kWorkspaceMember, R"("member_type":"user")", R"("member_type":null)"),
       "expected value"},
      {replace(kWorkspaceMember, R"("workspace_role":"editor")", R"("workspace_role":"Editor")"),
       "unknown variant `Editor`, expected one of `viewer`, `editor`, `admin`"},
      {replace(kWorkspaceMember, R"("workspace_role":"editor")", R"("workspace_role":"owner")"),
       "unknown variant `owner`, expected one of `viewer`, `editor`, `admin`"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(without_position(outcome(read_record<WorkspaceMemberRecord>(c.text))), c.outcome) << c.text;
  for (std::string_view role : {"viewer", "editor", "admin"})
    EXPECT_TRUE(read_record<WorkspaceMemberRecord>(
        replace(kWorkspaceMember, R"("workspace_role":"editor")", R"("workspace_role":")" + std::string(role) + "\"")));
}

TEST(WorkspaceMemberRecord, InMemoryPagesAndMemberships) {
  WorkspaceMemberTable table;
  auto put = [&](std::string org, std::string space, std::string user) {
    WorkspaceMemberRecord m;
    m.organisation_id = org;
    m.workspace_id = space;
    m.user_id = user;
    table.emplace(std::tuple{org, space, user}, m);
  };
  for (const char* user : {"d", "b", "a", "c"}) put("o1", "w1", user);
  put("o1", "w0", "a");
  put("o1", "w10", "a");
  put("o1", "w2", "b");
  put("o2", "w1", "a");

  auto page = [&](std::optional<std::string_view> cursor, std::size_t limit) {
    const WorkspaceMemberPage p = workspace_member_page(table, "o1", "w1", cursor, limit);
    std::string out;
    for (const auto& m : p.members) out += m.user_id;
    return out + "|" + p.next_cursor.value_or("-");
  };
  struct Case {
    std::optional<std::string_view> cursor;
    std::size_t limit;
    std::string_view want;  // members, then the next cursor
  };
  const Case cases[] = {
      {std::nullopt, 2, "ab|b"}, {"b", 2, "cd|-"}, {std::nullopt, 0, "|-"}, {std::nullopt, 4, "abcd|-"},
      {std::nullopt, 3, "abc|c"}, {"bb", 1, "c|c"}, {"d", 5, "|-"},        {"", 1, "a|a"},
  };
  for (const Case& c : cases) EXPECT_EQ(page(c.cursor, c.limit), c.want) << c.cursor.value_or("none") << " " << c.limit;

  std::string spaces;
  for (const auto& m : memberships_of_user(table, "o1", "a")) spaces += m.workspace_id + " ";
  EXPECT_EQ(spaces, "w0 w1 w10 ");
  EXPECT_TRUE(memberships_of_user(table, "o", "a").empty());
}

}  // namespace
}  // namespace rux
