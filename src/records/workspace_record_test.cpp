#include "records/workspace_record.hpp"

#include <gtest/gtest.h>

#include "base/testing/record_texts.hpp"

namespace rux {
namespace {

using testing::outcome;
using testing::without_position;
using testing::replace;

const std::string kActive =
    R"({"organisation_id":"o1","id":"w1","name":"General","description":"","colour":"#1a7f4b","is_default":true,)"
    R"("auto_join":true,"status":"active","revision":1,"created_by":"u1","created_at":"2024-05-01T09:30:00Z",)"
    R"("updated_at":"2024-05-01T09:30:00Z","archived_at":null,"time_zone":null,"deletion":null})";

const std::string kDeleted =
    R"({"organisation_id":"o1","id":"w2","name":"Old \"stuff\"","description":"Gone","colour":"teal",)"
    R"("is_default":false,"auto_join":false,"status":"archived","revision":9223372036854775807,"created_by":"u1",)"
    R"("created_at":"2024-05-01T09:30:00Z","updated_at":"2024-06-01T00:00:00Z","archived_at":"2024-06-01T00:00:00Z",)"
    R"("time_zone":"Europe/Vienna","deletion":{"deleted_at":"2024-06-01T00:00:00Z","deleted_by":"u2",)"
    R"("purge_after":"2024-07-01T00:00:00Z","active_before":true}})";

TEST(WorkspaceRecord, StoredTextsRoundTrip) {
  for (const std::string& text : {kActive, kDeleted}) EXPECT_EQ(outcome(read_record<WorkspaceRecord>(text)), text);
  const auto deleted = *read_record<WorkspaceRecord>(kDeleted);
  ASSERT_TRUE(deleted.deletion);
  EXPECT_EQ(deleted.deletion->purge_after.seconds - deleted.deletion->deleted_at.seconds, 2'592'000);
  EXPECT_EQ(read_record<WorkspaceRecord>(write_record(deleted)), deleted);
}

TEST(WorkspaceRecord, AbsentAndArrayForms) {
  EXPECT_EQ(outcome(read_record<WorkspaceRecord>(replace(kActive, R"(,"time_zone":null,"deletion":null)", ""))),
            kActive);
  const std::string head13 =
      R"(["o1","w1","General","","#1a7f4b",true,true,"active",1,"u1","2024-05-01T09:30:00Z",)"
      R"("2024-05-01T09:30:00Z",null)";
  EXPECT_EQ(outcome(read_record<WorkspaceRecord>(head13 + "]")), kActive);
  EXPECT_EQ(outcome(read_record<WorkspaceRecord>(head13 + ",null]")), kActive);
  EXPECT_EQ(outcome(read_record<WorkspaceRecord>(head13 + R"(,null,["2024-06-01T00:00:00Z","u2","2024-07-01T00:00:00Z",false]])")),
            replace(kActive, R"("deletion":null)",
                    R"("deletion":{"deleted_at":"2024-06-01T00:00:00Z","deleted_by":"u2",)"
                    R"("purge_after":"2024-07-01T00:00:00Z","active_before":false})"));
  const std::string twelve = head13.substr(0, head13.size() - 5) + "]";
  EXPECT_EQ(outcome(read_record<WorkspaceRecord>(twelve)),
            "invalid length 12, expected struct WorkspaceRecord with 15 elements at line 1 column " +
                std::to_string(twelve.size()));
}

TEST(WorkspaceRecord, Failures) {
  struct Case {
    std::string_view from, to;
    std::string_view failure;
  };
  const Case cases[] = {
      {R"("description":"",)", "", "missing field `description`"},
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
    EXPECT_EQ(without_position(outcome(read_record<WorkspaceRecord>(replace(kActive, c.from, c.to)))), c.failure)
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
