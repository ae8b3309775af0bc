#include "records/workspace_record.hpp"

#include <gtest/gtest.h>

#include "records/testing/stored_texts.hpp"

namespace rux {
namespace {

using testing::outcome;
using testing::without_position;
using testing::replace;

using testing::kWorkspaceActive;

TEST(WorkspaceRecord, Failures) {
  struct Case {
    std::string_view from, to;
    std::string_view failure;
  };
  const Case cases[] = {
      {R"("description":"")", R"("description":null)", "invalid type: null, expected a string"},
      {R"("colour":"#1a7f4b")", R"("colour":null)", "invalid type: null, expected a string"},
      {R"("status":"active")", R"("status":"deleted")", "unknown variant `deleted`, expected `active` or `archived`"},
      {R"("revision":1)", R"("revision":9223372036854775808)",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"("deletion":null)", R"("deletion":{"deleted_at":"2024-06-01T00:00:00Z","deleted_by":"u2","purge_after":"2024-07-01T00:00:00Z"})",
       "missing field `active_before`"},
      {R"("deletion":null)", R"("deletion":["2024-06-01T00:00:00Z","u2","2024-07-01T00:00:00Z"])",
       "invalid length 3, expected struct WorkspaceDeletion with 4 elements"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(without_position(outcome(read_record<WorkspaceRecord>(replace(kWorkspaceActive, c.from, c.to)))), c.failure)
        << c.to;
}

TEST(WorkspaceRecord, InMemoryListOfAnOrganisation) {
  WorkspaceTable table;
  auto put = [&](std::string org, std::string id, WorkspaceStatus status, bool deleted) {
    WorkspaceRecord w;
    w.organisation_id = org;
    w.id = id;
    w.status = status;
    if (deleted) w.deletion = WorkspaceDeletion{};
    table.emplace(std::pair{org, id}, w);
  };
  put("o1", "w3", WorkspaceStatus::Active, false);
  put("o1", "w1", WorkspaceStatus::Archived, false);
  put("o1", "w2", WorkspaceStatus::Archived, true);
  put("o10", "w0", WorkspaceStatus::Active, false);
  put("o", "w9", WorkspaceStatus::Active, false);
  put("o0", "w9", WorkspaceStatus::Active, false);
  auto ids = [&](std::string_view org) {
    std::string out;
    for (const auto& w : organisation_workspaces(table, org)) out += w.id + " ";
    return out;
  };
  EXPECT_EQ(ids("o1"), "w1 w2 w3 ");
  EXPECT_EQ(ids("o"), "w9 ");
  EXPECT_EQ(ids("o2"), "");
  EXPECT_EQ(ids(""), "");
}

}  // namespace
}  // namespace rux
