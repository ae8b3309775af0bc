// The ask store over SQLite, where only the database shows: the key columns a write
// leaves, a status change that keeps the columns of the last put, and a lost
// compare-and-set that leaves the outbox as it was. The shared behaviour runs from
// store/testing/agent_ask_cases.hpp.
#include <gtest/gtest.h>

#include "core/store/agent_ask_store.hpp"
#include "core/store/sqlite/test_support.hpp"

namespace rux::store::sqlite {
namespace {

using namespace test_support;

TEST(AgentAskStoreTest, AStatusChangeRewritesStatusBodyAndPeopleOnly) {
  auto clock = std::make_shared<ManualClock>();
  ScratchFolder folder;
  auto store = open_store(folder, clock);
  Stores stores;
  serve_from_sqlite(stores, store);
  AgentAskStore& asks = *stores.agent_asks;

  AskRecord a;
  a.organisation_id = "o1";
  a.workspace_id = "s1";
  a.id = "k1";
  a.status = AskStatus::Open;
  a.agent_id = "a1";
  a.acting_for = ActorRef{ActorKind::Agent, "a1"};
  a.user_id = "u1";
  a.created_at = Timestamp{1'700'000'000, 5};
  a.expires_at = a.created_at.plus_seconds(60);
  ASSERT_TRUE(asks.put_ask(a, {}));
  EXPECT_EQ(query_text(*store, "SELECT workspace_id || '/' || agent_id || '/' || status || '/' || created_at_ns "
                               "FROM agent_asks"),
            "s1/a1/open/1700000000000000005");

  AskRecord moved = a;
  moved.workspace_id = "s2";
  moved.created_at = a.created_at.plus_seconds(9);
  moved.user_id = "u2";
  moved.status = AskStatus::Answered;
  const std::vector<OutboxEvent> won{event("ev-1")};
  ASSERT_TRUE(*asks.set_ask_status(moved, AskStatus::Open, won));
  EXPECT_EQ(query_text(*store, "SELECT workspace_id || '/' || status || '/' || created_at_ns FROM agent_asks"),
            "s1/answered/1700000000000000005");
  EXPECT_EQ(query_text(*store, "SELECT group_concat(user_id) FROM agent_asks_by_person"), "u2");
  EXPECT_EQ(**asks.get_ask("o1", "k1"), moved);

  const std::vector<OutboxEvent> lost{event("ev-2")};
  EXPECT_FALSE(*asks.set_ask_status(a, AskStatus::Open, lost));
  EXPECT_EQ(query_int(*store, "SELECT count(*) FROM outbox"), 1);
  EXPECT_EQ(query_text(*store, "SELECT status FROM agent_asks"), "answered");
}

}  // namespace
}  // namespace rux::store::sqlite
