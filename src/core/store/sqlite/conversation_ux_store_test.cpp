// The conversation queue, forks and feedback over SQLite, where only the database shows:
// the key columns a write leaves (the start in its own column, the body untouched), one
// outbox row for a start asked twice, the pause reason read from its stored JSON text,
// and bodies that do not decode failing their reads. The behaviour both back ends share
// runs from store/testing/conversation_ux_cases.hpp.
#include <gtest/gtest.h>

#include "core/store/conversation_ux_store.hpp"
#include "core/store/sqlite/test_support.hpp"

namespace rux::store::sqlite {
namespace {

using namespace test_support;

class ConversationUxStoreTest : public ::testing::Test {
 protected:
  ConversationUxStoreTest() { serve_from_sqlite(stores_, store_); }

  ConversationUxStore& ux() { return *stores_.conversation_ux; }
  std::string text(std::string_view sql) { return query_text(*store_, sql); }
  std::int64_t integer(std::string_view sql) { return query_int(*store_, sql); }

  QueuedMessageRecord queued(std::string id, std::int64_t position, std::int64_t version) const {
    QueuedMessageRecord r;
    r.id = std::move(id);
    r.organisation_id = "o1";
    r.conversation_id = "c1";
    r.author_id = "u1";
    r.text = "hello";
    r.position = position;
    r.version = version;
    r.created_at = r.updated_at = t_;
    return r;
  }

  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  ScratchFolder folder_;
  std::shared_ptr<SqliteStore> store_ = open_store(folder_, clock_);
  Stores stores_;
  const Timestamp t_ = clock_->now();
};

TEST_F(ConversationUxStoreTest, AStartTakesItsOwnColumnOnceAndTheEntryStaysTaken) {
  const QueuedMessageRecord m1 = queued("m1", 0, 3);
  ASSERT_TRUE(*ux().put_queued_message(m1, std::vector{event("ev-put")}));
  const std::string body = text("SELECT body FROM conversation_queue");
  EXPECT_NE(body.find(R"("position":0,"version":3,)"), std::string::npos) << body;
  EXPECT_EQ(text("SELECT organisation_id || '/' || conversation_id || '/' || id || '/' || "
                 "coalesce(started_run_id, 'waiting') FROM conversation_queue"),
            "o1/c1/m1/waiting");

  // The same run asking twice: Applied both times, one outbox row, the body as it was.
  for (const char* id : {"ev-start-1", "ev-start-2"})
    EXPECT_EQ(ux().mark_queued_started(m1, "r1", std::vector{event(id)}), QueuedMessageOutcome::Applied) << id;
  EXPECT_EQ(integer("SELECT count(*) FROM outbox WHERE id LIKE 'ev-start-%'"), 1);
  EXPECT_EQ(text("SELECT started_run_id FROM conversation_queue"), "r1");
  EXPECT_EQ(text("SELECT body FROM conversation_queue"), body);

  // Every later write finds no waiting entry and stores none of its events; a put under
  // the id leaves the start in place.
  QueuedMessageRecord edited = m1;
  edited.text = "edited";
  EXPECT_EQ(ux().update_queued_message(edited, 3, std::vector{event("ev-edit")}), QueuedMessageOutcome::NotQueued);
  EXPECT_EQ(ux().remove_queued_message("o1", "c1", "m1", std::vector{event("ev-remove")}),
            QueuedMessageOutcome::NotQueued);
  EXPECT_EQ(ux().put_queued_message(edited, std::vector{event("ev-again")}), false);
  EXPECT_EQ(ux().mark_queued_started(m1, "r2", std::vector{event("ev-other")}), QueuedMessageOutcome::NotQueued);
  EXPECT_EQ(integer("SELECT count(*) FROM outbox"), 2);
  EXPECT_EQ(text("SELECT started_run_id || ' ' || count(*) FROM conversation_queue"), "r1 1");
  EXPECT_EQ(text("SELECT body FROM conversation_queue"), body);
}

TEST_F(ConversationUxStoreTest, APauseReadsOnlyFromTheReasonsJsonText) {
  ASSERT_TRUE(ux().set_queue_paused("o1", "c1", QueuePauseReason::Cancelled, {}));
  EXPECT_EQ(text("SELECT paused_reason FROM conversation_queue_state"), R"("cancelled")");

  struct Case {
    const char* stored;  // an SQL literal
    std::optional<QueuePauseReason> reads;
  };
  const Case cases[] = {
      {R"('"stopped"')", QueuePauseReason::Stopped},
      {R"('"failed"')", QueuePauseReason::Failed},
      {"'stopped'", std::nullopt},
      {R"('"paused"')", std::nullopt},
      {R"('"Stopped"')", std::nullopt},
      {"''", std::nullopt},
      {R"('["stopped"]')", std::nullopt},
  };
  for (const Case& c : cases) {
    execute(*store_, "UPDATE conversation_queue_state SET paused_reason = " + std::string(c.stored));
    auto q = ux().list_queue("o1", "c1");
    ASSERT_TRUE(q) << c.stored << ": " << q.error().chain_text();
    EXPECT_EQ(q->paused, c.reads) << c.stored;
  }
  ASSERT_TRUE(ux().set_queue_paused("o1", "c1", std::nullopt, {}));
  EXPECT_EQ(integer("SELECT count(*) FROM conversation_queue_state"), 0);
}

TEST_F(ConversationUxStoreTest, ForkFeedbackAndConversationRowsKeepTheirKeysInColumns) {
  ForkChanges changes;
  changes.written_messages = {StoredMessage{"m7", 7, t_, "{}", "[]"}};
  changes.written_forks = {ForkRecord{7, 2, true, std::nullopt, t_}};
  ASSERT_TRUE(ux().apply_fork_changes("o1", "c1", changes, {}));
  EXPECT_EQ(text("SELECT conversation_id || '/' || seq || '/' || id FROM conversation_messages"), "c1/7/m7");
  EXPECT_EQ(text("SELECT conversation_id || '/' || fork_seq || '/' || variant FROM conversation_forks"), "c1/7/2");

  ASSERT_TRUE(ux().put_feedback("o1", "c1", FeedbackRecord{"m7", "u1", Feedback::Down, t_}, {}));
  EXPECT_EQ(text("SELECT conversation_id || '/' || message_id || '/' || user_id FROM conversation_feedback"),
            "c1/m7/u1");

  ConversationRecord c;
  c.organisation_id = "o1";
  c.id = "c1";
  c.user_id = "u1";
  c.title = "Plans";
  c.created_at = c.updated_at = t_;
  ASSERT_TRUE(ux().save_conversation(c, {}));
  EXPECT_EQ(text("SELECT user_id || '/' || coalesce(workspace_id, 'no space') FROM conversations"), "u1/no space");
}

TEST_F(ConversationUxStoreTest, ABodyThatDoesNotDecodeFailsItsReadAndWritesNothing) {
  ASSERT_TRUE(*ux().put_queued_message(queued("m1", 0, 1), {}));
  ASSERT_TRUE(*ux().put_queued_message(queued("m2", 1, 1), {}));
  execute(*store_, "UPDATE conversation_queue SET body = '{\"id\":' WHERE id = 'm2'");
  execute(*store_,
          "INSERT INTO conversation_forks VALUES ('o1', 'c1', 1, 1, '{}');"
          "INSERT INTO conversation_feedback VALUES ('o1', 'c1', 'm1', 'u1', 'not json')");

  EXPECT_FALSE(ux().list_queue("o1", "c1"));  // one bad row fails the whole list
  EXPECT_FALSE(ux().list_forks("o1", "c1"));
  EXPECT_FALSE(ux().list_feedback("o1", "c1", "u1"));

  // A write that must read the broken entry fails whole: the reorder names a sound entry
  // first, and neither it nor the events are written.
  const std::vector<QueueOrderItem> order{{"m1", 1}, {"m2", 1}};
  auto reordered = ux().reorder_queue("o1", "c1", order, std::vector{event("ev-reorder")});
  ASSERT_FALSE(reordered);
  EXPECT_FALSE(reordered.error().is_conflict());
  auto edited = ux().update_queued_message(queued("m2", 1, 2), 1, std::vector{event("ev-edit")});
  EXPECT_FALSE(edited);
  EXPECT_EQ(integer("SELECT count(*) FROM outbox"), 0);
  EXPECT_EQ(integer("SELECT count(*) FROM conversation_queue WHERE body LIKE '%\"version\":1,%'"), 1);
}

}  // namespace
}  // namespace rux::store::sqlite
