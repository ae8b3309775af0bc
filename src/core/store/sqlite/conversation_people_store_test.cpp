// The people store over SQLite, where only the database shows: the participant body and
// key columns a write leaves (new_posts as the "mentions" pair, no user column for an
// agent) with the outbox row committed beside them, activity times kept in whole
// milliseconds, index columns read leniently, profile bodies as stored, damaged bodies
// failing their read, and the message check against `conversation_messages`. The
// behaviour both back ends share runs from store/testing/conversation_people_cases.hpp.
#include <gtest/gtest.h>

#include "core/store/conversation_people_store.hpp"
#include "core/store/conversation_store.hpp"
#include "core/store/sqlite/test_support.hpp"

namespace rux::store::sqlite {
namespace {

using namespace test_support;

class ConversationPeopleStoreTest : public ::testing::Test {
 protected:
  ConversationPeopleStoreTest() { serve_from_sqlite(stores_, store_); }

  ConversationPeopleStore& people() { return *stores_.conversation_people; }
  std::string text(std::string_view sql) { return query_text(*store_, sql); }
  std::int64_t integer(std::string_view sql) { return query_int(*store_, sql); }

  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  ScratchFolder folder_;
  std::shared_ptr<SqliteStore> store_ = open_store(folder_, clock_);
  Stores stores_;
  const Timestamp t_ = clock_->now();
};

TEST_F(ConversationPeopleStoreTest, AParticipantRowHoldsItsBodyKeyColumnsAndCommitsWithItsEvent) {
  ParticipantRecord u1 = new_participant_record("o1", "c1", "s1", ParticipantType::User, "u1", std::nullopt, t_);
  u1.set_notify_level(NotifyLevel::NewPosts);
  const ParticipantRecord a1 =
      new_participant_record("o1", "c1", "s1", ParticipantType::Agent, "a1", std::string("u1"), t_);
  const std::vector<OutboxEvent> events{event("ev-1")};
  ASSERT_TRUE(people().put_participants(std::vector{u1, a1}, events));

  EXPECT_EQ(text("SELECT body FROM conversation_participants WHERE participant_key = 'user:u1'"),
            R"({"organisation_id":"o1","conversation_id":"c1","workspace_id":"s1","participant_type":"user",)"
            R"("id":"u1","state":"active","added_by":null,"joined_at":"2023-11-14T22:13:20Z","last_read":null,)"
            R"("notify":"mentions","notify_new_posts":true,"pinned":false,"last_read_at":null,"archived_at":null,)"
            R"("updated_at":"2023-11-14T22:13:20Z"})");
  EXPECT_EQ(text("SELECT user_id FROM conversation_participants WHERE participant_key = 'user:u1'"), "u1");
  EXPECT_EQ(integer("SELECT count(*) FROM conversation_participants "
                    "WHERE participant_key = 'agent:a1' AND user_id IS NULL"),
            1);
  EXPECT_EQ(integer("SELECT count(*) FROM outbox WHERE id = 'ev-1'"), 1);
  EXPECT_EQ((**people().get_participant("o1", "c1", "user:u1")).notify_level(), NotifyLevel::NewPosts);
}

TEST_F(ConversationPeopleStoreTest, AWriteThatFailsLeavesNeitherRowsNorEvents) {
  // The second participant's row is refused by the database: the first and the event go too.
  execute(*store_,
          "CREATE TRIGGER refuse BEFORE INSERT ON conversation_participants WHEN NEW.participant_key = 'user:bad' "
          "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  const std::vector participants{
      new_participant_record("o1", "c1", "s1", ParticipantType::User, "u1", std::nullopt, t_),
      new_participant_record("o1", "c1", "s1", ParticipantType::User, "bad", std::nullopt, t_)};
  const std::vector<OutboxEvent> events{event("ev-1")};
  EXPECT_FALSE(people().put_participants(participants, events));
  EXPECT_FALSE(people().insert_missing_participants(participants));
  EXPECT_EQ(integer("SELECT count(*) FROM conversation_participants"), 0);
  EXPECT_EQ(integer("SELECT count(*) FROM outbox"), 0);
}

TEST_F(ConversationPeopleStoreTest, ActivityTimesAreStoredInWholeMilliseconds) {
  const Timestamp fine{1'700'000'000, 123'456'789};
  const Timestamp before_epoch{-1, 999'999'999};
  MemberEntry e{"o1", "s1", "u1", "c1", std::nullopt, std::nullopt, std::nullopt, fine};
  ASSERT_TRUE(people().put_member_entry(e));
  e.conversation_id = "c0";
  e.last_message_at = before_epoch;
  ASSERT_TRUE(people().put_member_entry(e));
  ASSERT_TRUE(people().put_space_conversation_index("o1", "s1", "c1", fine));
  ASSERT_TRUE(people().index_message_author(MessageAuthorIndex{"o1", "c1", "m1", {"u2"}, "u1", std::nullopt, fine}));

  EXPECT_EQ(integer("SELECT last_message_ns FROM conversation_member_entries WHERE conversation_id = 'c1'"),
            1'700'000'000'123'000'000);
  EXPECT_EQ(integer("SELECT last_message_ns FROM conversation_member_entries WHERE conversation_id = 'c0'"),
            -1'000'000);
  EXPECT_EQ(integer("SELECT last_message_ns FROM conversations_by_workspace"), 1'700'000'000'123'000'000);
  EXPECT_EQ(integer("SELECT mentioned_ns FROM mentions_by_user"), 1'700'000'000'123'000'000);
  // The author index is no page: its time stays exact.
  EXPECT_EQ(integer("SELECT created_ns FROM messages_by_author"), 1'700'000'000'123'456'789);
}

TEST_F(ConversationPeopleStoreTest, MemberEntryColumnsReadLeniently) {
  MemberEntry e{"o1", "s1", "u1", "c1", MemberEntryKind::Channel, "user:u2", NotifyLevel::NewPosts, t_};
  ASSERT_TRUE(people().put_member_entry(e));
  EXPECT_EQ(text("SELECT kind || '/' || notify FROM conversation_member_entries"), "channel/new_posts");
  execute(*store_, "UPDATE conversation_member_entries SET kind = 'Channel', notify = 'loud'");
  auto read = people().get_member_entry("o1", "s1", "u1", "c1");
  ASSERT_TRUE(read && *read);
  EXPECT_EQ((*read)->kind, std::nullopt);
  EXPECT_EQ((*read)->notify, std::nullopt);
  EXPECT_EQ((*read)->peer_key, "user:u2");
}

TEST_F(ConversationPeopleStoreTest, ProfileBodiesAreStoredAsWrittenAndDamagedOnesFailTheirRead) {
  UserProfileRecord p;
  p.organisation_id = "o1";
  p.user_id = "u1";
  p.updated_at = t_;
  p.notifications.levels = {{"direct", NotifyLevel::All}, {"group", NotifyLevel::NewPosts}};
  ASSERT_TRUE(people().put_user_profile(p, {}));
  EXPECT_NE(text("SELECT body FROM user_profiles")
                .find(R"("levels":{"direct":"all","group":"mentions"},"new_posts_levels":["group"])"),
            std::string::npos);
  EXPECT_EQ(**people().get_user_profile("o1", "u1"), p);

  WorkspaceConversationSettingsRecord s;
  s.organisation_id = "o1";
  s.workspace_id = "s1";
  s.updated_at = t_;
  ASSERT_TRUE(people().put_space_conversation_settings(s, {}));
  EXPECT_EQ(text("SELECT body FROM workspace_conversation_settings").find("agent_conversations_channel_id"),
            std::string::npos);

  // Damaged: the read fails, the row stays, and a batch read fails whole.
  execute(*store_, R"(UPDATE user_profiles SET body = '{"organisation_id":"o1","user_id":"u1","status":7,)"
                   R"("updated_at":"2023-11-14T22:13:20Z"}')");
  execute(*store_, "INSERT INTO user_profiles VALUES ('o1', 'u2', '{\"organisation_id\":\"o1\",\"user_id\":\"u2\","
                   "\"updated_at\":\"2023-11-14T22:13:20Z\"}')");
  auto damaged = people().get_user_profile("o1", "u1");
  ASSERT_FALSE(damaged);
  EXPECT_NE(damaged.error().chain_text().find("user profile"), std::string::npos) << damaged.error().chain_text();
  const std::vector<std::string> ids{"u2", "u1"};
  EXPECT_FALSE(people().get_user_profiles("o1", ids));
  EXPECT_EQ(integer("SELECT count(*) FROM user_profiles"), 2);
  EXPECT_TRUE(**people().get_user_profile("o1", "u2") == (UserProfileRecord{"o1", "u2", {}, {}, {}, {}, {}, t_}));
}

TEST_F(ConversationPeopleStoreTest, AMessageIsConfirmedByItsIdAtItsSeq) {
  ConversationRecord c;
  c.id = "c1";
  c.organisation_id = "o1";
  c.user_id = "u1";
  ASSERT_TRUE(stores_.conversations->put_conversation(c));
  ASSERT_TRUE(stores_.conversations->append_message("o1", "c1", StoredMessage{"m1", 0, t_, "{}", "[]"}));
  const MessageAuthor author{ActorRef{ActorKind::User, "u1"}, std::nullopt};
  EXPECT_TRUE(*people().confirm_message_author("o1", "c1", 0, "m1", author));
  EXPECT_FALSE(*people().confirm_message_author("o1", "c1", 0, "m2", author));
  EXPECT_FALSE(*people().confirm_message_author("o1", "c1", 1, "m1", author));
  EXPECT_FALSE(*people().confirm_message_author("o1", "c1", 0, "M1", author));
}

TEST_F(ConversationPeopleStoreTest, AParticipantBodyThatDoesNotReadFailsTheWholeList) {
  const ParticipantRecord u1 = new_participant_record("o1", "c1", "s1", ParticipantType::User, "u1", std::nullopt, t_);
  ASSERT_TRUE(people().put_participants(std::vector{u1}, {}));
  execute(*store_, "INSERT INTO conversation_participants VALUES ('o1', 'c1', 'user:u2', 'u2', '[]')");
  EXPECT_FALSE(people().list_participants("o1", "c1"));
  EXPECT_FALSE(people().list_user_participations("o1", "u2"));
  EXPECT_FALSE(people().set_participant_state("o1", "c1", "user:u2", ParticipantState::Left, t_, {}));
  EXPECT_TRUE(people().list_participants("o1", "c2"));
}

}  // namespace
}  // namespace rux::store::sqlite
