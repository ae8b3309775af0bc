// Spaces and conversations over the SQLite store, where only the database shows: the
// key columns beside each body, the audit rows a member write leaves, member bodies
// written before `member_type` existed, and stored bodies that do not decode. The
// behaviour both back ends share runs from store/testing/workspace_cases.hpp and
// conversation_cases.hpp.
#include <gtest/gtest.h>

#include "core/store/conversation_store.hpp"
#include "core/store/sqlite/sqlite_stores.hpp"
#include "core/store/sqlite/test_support.hpp"
#include "core/store/sqlite/unix_nanos.hpp"
#include "core/store/workspace_store.hpp"

namespace rux::store::sqlite {
namespace {

using namespace test_support;

class SpaceConversationStoresTest : public ::testing::Test {
 protected:
  SpaceConversationStoresTest() { serve_from_sqlite(stores_, store_); }

  WorkspaceMemberRecord member(std::string space_id, std::string user_id) const {
    WorkspaceMemberRecord m;
    m.organisation_id = "o1";
    m.workspace_id = std::move(space_id);
    m.user_id = std::move(user_id);
    m.joined_at = t_;
    m.updated_at = t_;
    return m;
  }
  AuditRecord audit(std::string event_id, StoredDuration retention) const {
    AuditRecord a;
    a.organisation_id = "o1";
    a.occurred_at = t_;
    a.event_id = std::move(event_id);
    a.subject = "rux.events.v1.workspace.member_added";
    a.actor_type = "user";
    a.target_type = "user";
    a.target_id = "u2";
    a.envelope = {1, 2, 3};
    a.retention = retention;
    return a;
  }

  WorkspaceStore& spaces() { return *stores_.workspaces; }
  ConversationStore& conversations() { return *stores_.conversations; }

  ScratchFolder folder_;
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  std::shared_ptr<SqliteStore> store_ = open_store(folder_, clock_);
  Stores stores_;
  const Timestamp t_ = clock_->now();
};

TEST_F(SpaceConversationStoresTest, MemberWritesStoreTheirAuditEntriesWithThem) {
  const AuditRecord kept = audit("ev-kept", {});
  const AuditRecord expiring = audit("ev-expiring", {30, 5});
  ASSERT_TRUE(spaces().put_members(std::vector{member("w1", "u2")}, {}, std::vector{kept, expiring}));

  EXPECT_EQ(query_text(*store_, "SELECT body FROM audit WHERE event_id = 'ev-kept'"), write_record(kept));
  EXPECT_EQ(query_int(*store_, "SELECT count(*) FROM audit WHERE event_id = 'ev-kept' AND expires_ns IS NULL"), 1);
  EXPECT_EQ(query_int(*store_, "SELECT expires_ns FROM audit WHERE event_id = 'ev-expiring'"),
            unix_nanos(t_.plus_seconds(30).plus_nanos(5)));
  EXPECT_EQ(query_text(*store_, "SELECT body FROM workspace_members WHERE user_id = 'u2'"),
            write_record(member("w1", "u2")));

  // A failing audit row takes the member rows down with it.
  execute(*store_,
          "CREATE TRIGGER no_audit BEFORE INSERT ON audit WHEN NEW.event_id = 'ev-bad' "
          "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_FALSE(spaces().put_members(std::vector{member("w1", "u3")}, {}, std::vector{audit("ev-bad", {})}));
  EXPECT_EQ(*spaces().get_member("o1", "w1", "u3"), std::nullopt);
}

TEST_F(SpaceConversationStoresTest, AMemberBodyWithoutATypeCountsAsAPerson) {
  WorkspaceMemberRecord bot = member("w1", "bot");
  bot.member_type = MemberType::ServiceIdentity;
  ASSERT_TRUE(spaces().put_members(std::vector{member("w1", "u1"), bot}, {}, {}));
  execute(*store_,
          "INSERT INTO workspace_members (organisation_id, workspace_id, user_id, body) VALUES ('o1', 'w1', 'old', "
          "'{\"organisation_id\":\"o1\",\"workspace_id\":\"w1\",\"user_id\":\"old\",\"workspace_role\":\"viewer\","
          "\"joined_via\":\"migration\",\"added_by\":null,\"joined_at\":\"2023-11-14T22:13:20Z\","
          "\"updated_at\":\"2023-11-14T22:13:20Z\"}')");
  EXPECT_EQ(*spaces().count_members("o1", "w1"), 3u);
  EXPECT_EQ(*spaces().count_user_members("o1", "w1"), 2u);
  EXPECT_EQ((*spaces().get_member("o1", "w1", "old"))->member_type, MemberType::User);
}

TEST_F(SpaceConversationStoresTest, ABodyThatDoesNotReadFailsTheWholeAnswer) {
  ConversationRecord c;
  c.id = "c1";
  c.organisation_id = "o1";
  c.user_id = "u1";
  ASSERT_TRUE(conversations().put_conversation(c));
  EXPECT_EQ(query_int(*store_, "SELECT count(*) FROM conversations WHERE workspace_id IS NULL"), 1);
  ASSERT_TRUE(conversations().start_run("o1", "c1", StoredClaim{"run-A", std::nullopt, t_}));
  EXPECT_EQ(query_text(*store_, "SELECT body FROM conversation_runs"),
            R"({"run_id":"run-A","client_message_id":null,"claimed_at":"2023-11-14T22:13:20Z"})");

  execute(*store_, "UPDATE conversation_runs SET body = '{\"claimed_at\":\"2023-11-14T22:13:20Z\"}'");
  auto started = conversations().start_run("o1", "c1", StoredClaim{"run-B", std::nullopt, t_});
  ASSERT_FALSE(started);
  EXPECT_FALSE(started.error().is_conflict());
  EXPECT_FALSE(conversations().renew_run("o1", "c1", "run-A"));
  EXPECT_EQ(query_text(*store_, "SELECT run_id FROM conversation_runs"), "run-A");

  c.id = "c2";
  ASSERT_TRUE(conversations().put_conversation(c));
  execute(*store_, "UPDATE conversations SET body = '{}' WHERE id = 'c2'");
  EXPECT_FALSE(conversations().list_user_conversations("o1", "u1"));
}

}  // namespace
}  // namespace rux::store::sqlite
