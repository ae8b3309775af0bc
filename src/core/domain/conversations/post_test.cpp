#include "core/domain/conversations/post.hpp"

#include <gtest/gtest.h>

#include "core/agent/turn/testing/forwarding_conversation_store.hpp"
#include "core/domain/conversations/conversation_test_setup.hpp"
#include "core/domain/conversations/derived_ids.hpp"
#include "core/domain/conversations/lease.hpp"

namespace rux {
namespace {

using testing::ConversationSetup;

// Posting through the one routine over the SQLite conversation and people stores: each
// test appends the message first, as every posting path does, then posts it.
struct Posting : ::testing::Test {
  ConversationSetup s;

  ChatMessage message(const char* id, ChatRole role, std::optional<ActorRef> author) {
    ChatMessage m;
    m.id = id;
    m.role = role;
    m.parts = {TextPart{std::string("text of ") + id}};
    m.created_at = s.clock->now();
    m.author = std::move(author);
    return m;
  }
  ChatMessage by(const char* id, const char* user) {
    return message(id, ChatRole::User, ActorRef{ActorKind::User, user});
  }

  Result<PostOutcome> post(ConversationRecord& c, const ChatMessage& m, std::int64_t seq) {
    StoredMessage row{m.id, seq, m.created_at, m.serialize(), "[]"};
    EXPECT_TRUE(s.state.stores.conversations->append_message(c.organisation_id, c.id, row));
    return post_message(s.state, c, m, seq);
  }

  ConversationRecord stored(const char* id) { return **s.state.stores.conversations->get_conversation("o1", id); }

  // A conversation of ana in w1 that already has its people: ana and the assistant.
  ConversationRecord with_people(const char* id) {
    auto c = s.conversation(id, "ana", "w1");
    c.created_by = ActorRef{ActorKind::User, "ana"};
    c.visibility = "private";
    EXPECT_TRUE(s.state.stores.conversations->put_conversation(c));
    EXPECT_TRUE(save_participants(s.state, c));
    return c;
  }
};

TEST_F(Posting, FirstPostToALegacyConversationClaimsItsCreatorAndPeople) {
  auto c = s.conversation("c1", "ana", "w1");
  const auto m = by("m0", "ana");
  const auto before = s.outbox_rows();
  ASSERT_TRUE(post(c, m, 0));

  EXPECT_EQ(s.participant_keys(c), (std::vector<std::string>{"agent:rux", "user:ana"}));
  const auto after = stored("c1");
  EXPECT_EQ(after.visibility, "private");
  EXPECT_EQ(after.created_by, (ActorRef{ActorKind::User, "ana"}));
  EXPECT_EQ(after.status, ConversationStatus::Open);
  const std::string event_id = posted_event_id("c1", "m0", m.created_at);
  EXPECT_EQ(s.outbox_rows(), before + 1);
  EXPECT_EQ(s.outbox_rows("id = '" + event_id + "'"), 1);
  // The first post writes the people but moves no read position.
  auto ana = *s.state.stores.conversation_people->get_participant("o1", "c1", "user:ana");
  ASSERT_TRUE(ana);
  EXPECT_EQ(ana->last_read, std::nullopt);

  // Posting the same message again records the same event, not a second one.
  auto again = stored("c1");
  ASSERT_TRUE(post_message(s.state, again, m, 0));
  EXPECT_EQ(s.outbox_rows(), before + 1);
  EXPECT_EQ(s.participant_keys(c).size(), 2u);
}

TEST_F(Posting, CountsAndTimesOnlyGrow) {
  auto c = with_people("c1");
  c.message_count = 4;
  ASSERT_TRUE(s.state.stores.conversations->put_conversation(c));
  ASSERT_TRUE(post(c, by("m9", "ana"), 9));
  EXPECT_EQ(c.message_count, 10);
  EXPECT_EQ(stored("c1").message_count, 10);
  const Timestamp latest = *c.last_message_at;

  auto early = by("m2", "ana");
  early.created_at = latest.plus_seconds(-60);
  ASSERT_TRUE(post(c, early, 2));
  EXPECT_EQ(stored("c1").message_count, 10);
  EXPECT_EQ(stored("c1").last_message_at, latest);
}

TEST_F(Posting, MemberEntryMovesAtMostEveryTenSeconds) {
  auto c = with_people("c1");
  const auto entry_time = [&] {
    return (*s.state.stores.conversation_people->get_member_entry("o1", "w1", "ana", "c1"))->last_message_at;
  };
  const Timestamp t0 = entry_time();
  struct Step {
    std::int64_t at;  // seconds after t0
    std::int64_t entry;
  };
  // 12 s after the stored time moves it; 3 s after that does not; 12 s after the last
  // move does again.
  const Step steps[] = {{12, 12}, {15, 12}, {24, 24}};
  std::int64_t seq = 0;
  for (const auto& step : steps) {
    s.clock->set(t0.plus_seconds(step.at));
    const std::string id = "m" + std::to_string(seq);
    ASSERT_TRUE(post(c, by(id.c_str(), "ana"), seq++));
    EXPECT_EQ(entry_time(), t0.plus_seconds(step.entry)) << step.at;
  }
}

TEST_F(Posting, AuthorsReadPositionAndNotifications) {
  auto c = with_people("c1");
  ASSERT_TRUE(post(c, by("m0", "bob"), 0));
  const auto notification = [&](const char* id, NotificationKind kind, const char* conversation,
                                std::optional<std::int64_t> seq) {
    NotificationRecord n;
    n.organisation_id = "o1";
    n.user_id = "ana";
    n.id = id;
    n.kind = kind;
    n.workspace_id = "w1";
    n.conversation_id = conversation;
    n.message_seq = seq;
    n.created_at = s.clock->now();
    n.expires_at = s.clock->now().plus_seconds(86'400);
    EXPECT_TRUE(s.state.stores.conversation_people->put_notification(n, {}));
  };
  notification("n1", NotificationKind::Mention, "c1", 0);
  notification("n2", NotificationKind::Ask, "c1", 0);
  notification("n3", NotificationKind::Mention, "other", 0);
  notification("n4", NotificationKind::Message, "c1", 7);  // past the new position

  const auto before = s.outbox_rows();
  ASSERT_TRUE(post(c, by("m1", "ana"), 1));
  const auto read = [&](const char* id) {
    return (*s.state.stores.conversation_people->get_notification("o1", "ana", id))->read_at.has_value();
  };
  EXPECT_TRUE(read("n1"));
  EXPECT_FALSE(read("n2"));
  EXPECT_FALSE(read("n3"));
  EXPECT_FALSE(read("n4"));
  EXPECT_EQ(s.outbox_rows() - before, 2);  // the message_posted and notification.read events
  auto ana = *s.state.stores.conversation_people->get_participant("o1", "c1", "user:ana");
  EXPECT_EQ(ana->last_read, 1);

  // An assistant reply moves nobody's position.
  ASSERT_TRUE(post(c, message("m2", ChatRole::Assistant, std::nullopt), 2));
  EXPECT_EQ((*s.state.stores.conversation_people->get_participant("o1", "c1", "user:ana"))->last_read, 1);
}

TEST_F(Posting, ReplyStatisticsFollowThePosts) {
  auto c = with_people("c1");
  ASSERT_TRUE(post(c, by("m0", "ana"), 0));
  ASSERT_TRUE(post(c, message("m1", ChatRole::Assistant, std::nullopt), 1));
  const auto stats = *stored("c1").reply_stats;
  EXPECT_EQ(stats.count, 1u);
  EXPECT_EQ(stats.through_seq, 1);
  EXPECT_EQ(stats.last_by, (ActorRef{ActorKind::Agent, "rux"}));
  EXPECT_EQ(stats.recent_authors, (std::vector<std::string>{"agent:rux", "user:ana"}));

  // Statistics left behind by a lost update are recounted on the next post.
  ASSERT_TRUE(s.state.stores.conversations->set_reply_stats("o1", "c1", ReplyStats{}));
  auto fresh = stored("c1");
  ASSERT_TRUE(post(fresh, by("m2", "ana"), 2));
  EXPECT_EQ(stored("c1").reply_stats->count, 2u);
}

TEST_F(Posting, AssistantReplyUnarchivesOnlyThePersonItAnswers) {
  auto c = with_people("c1");
  s.put_participant(c, ParticipantType::User, "bob");
  for (const char* who : {"user:ana", "user:bob"}) {
    auto p = **s.state.stores.conversation_people->get_participant("o1", "c1", who);
    p.archived_at = s.clock->now();
    ASSERT_TRUE(s.state.stores.conversation_people->put_participants(std::span(&p, 1), {}));
  }
  s.clock->advance_nanos(1'000'000'000);
  auto reply = message("m0", ChatRole::Assistant, std::nullopt);
  reply.in_reply_to = "q";
  reply.acting_for = ActorRef{ActorKind::User, "ana"};
  ASSERT_TRUE(post(c, reply, 0));
  const auto archived = [&](const char* who) {
    return (*s.state.stores.conversation_people->get_participant("o1", "c1", who))->archived_at.has_value();
  };
  EXPECT_FALSE(archived("user:ana"));
  EXPECT_TRUE(archived("user:bob"));
  // A person's message concerns everyone.
  ASSERT_TRUE(post(c, by("m1", "ana"), 1));
  EXPECT_FALSE(archived("user:bob"));
}

TEST_F(Posting, AConversationGoneOrOutsideASpace) {
  auto gone = s.conversation("gone", "ana", "w1");
  ASSERT_TRUE(s.state.stores.conversations->append_message("o1", "gone", StoredMessage{"m0", 0, {}, "{}", "[]"}));
  ConversationRecord copy = gone;
  copy.id = "never-stored";
  const auto before = s.outbox_rows();
  auto outcome = post_message(s.state, copy, by("m0", "ana"), 0);
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(outcome->stored);
  EXPECT_EQ(s.outbox_rows(), before);

  auto loose = s.conversation("loose", "ana", std::nullopt);
  auto posted = post(loose, by("m0", "ana"), 0);
  ASSERT_TRUE(posted);
  EXPECT_FALSE(posted->notify);
  EXPECT_EQ(s.outbox_rows(), before + 1);
  EXPECT_TRUE(s.participant_keys(loose).empty());
}


// A store in which other writers take every seq the next `taken` appends ask for.
class CrowdedStore final : public turn::testing::ForwardingConversationStore {
 public:
  using ForwardingConversationStore::ForwardingConversationStore;
  int taken = 0;
  R<void> append_message(sv o, sv c, const StoredMessage& m) override {
    if (taken > 0) {
      --taken;
      return std::unexpected(store::StoreError::conflict("messages_seq"));
    }
    return ForwardingConversationStore::append_message(o, c, m);
  }
};

// A sleeper that records the pauses it is asked for and may act in them.
struct RecordingSleeper final : Sleeper {
  std::function<void()> on_sleep;
  mutable std::vector<std::chrono::milliseconds> waits;
  std::chrono::steady_clock::time_point now() const override { return {}; }
  void sleep_for(std::chrono::nanoseconds wait) const override {
    waits.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(wait));
    if (on_sleep) on_sleep();
  }
};

TEST_F(Posting, StoreChatMessageRetriesTakenSeqsWithGrowingPausesThenReportsABusyChat) {
  auto c = with_people("c1");
  auto crowded = std::make_shared<CrowdedStore>(s.state.stores.conversations);
  s.state.stores.conversations = crowded;
  auto sleeper = std::make_shared<RecordingSleeper>();
  s.state.sleeper = sleeper;

  crowded->taken = 21;
  const auto busy = store_chat_message(s.state, c, by("m1", "ana"), "[]");
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().status, 409);
  EXPECT_EQ(busy.error().code, "chat_busy");
  EXPECT_EQ(busy.error().message, "the chat changed too often to store this message; send it again");
  ASSERT_EQ(sleeper->waits.size(), 20u);
  const std::vector<int> floors{40, 80, 160, 320, 640, 1280};
  for (std::size_t i = 0; i < sleeper->waits.size(); ++i) {
    const int floor = i < floors.size() ? floors[i] : 2000;
    EXPECT_GE(sleeper->waits[i].count(), floor) << i;
    EXPECT_LT(sleeper->waits[i].count(), floor + 20) << i;
  }
  EXPECT_TRUE(crowded->list_messages("o1", "c1")->empty());

  // The 20th retry still stores it, after the newest message (none here: seq 0).
  sleeper->waits.clear();
  crowded->taken = 20;
  c.message_count = 7;
  const auto seq = store_chat_message(s.state, c, by("m2", "ana"), "[]");
  ASSERT_TRUE(seq) << seq.error().message;
  EXPECT_EQ(*seq, 0);
  EXPECT_EQ(sleeper->waits.size(), 20u);
}

TEST_F(Posting, StoreChatMessageStopsWaitingWhenTheRequestIsGone) {
  auto c = with_people("c1");
  auto sleeper = std::make_shared<RecordingSleeper>();
  s.state.sleeper = sleeper;
  const auto first = by("x0", "bob");
  ASSERT_TRUE(s.state.stores.conversations->append_message(
      "o1", "c1", StoredMessage{first.id, 0, first.created_at, first.serialize(), "[]"}));
  std::stop_source stop;
  sleeper->on_sleep = [&] { stop.request_stop(); };
  const auto stopped = store_chat_message(s.state, c, by("m1", "ana"), "[]", stop.get_token());
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().code, conversations::request_stopped_error().code);
  EXPECT_EQ(sleeper->waits.size(), 1u);
  EXPECT_EQ(s.state.stores.conversations->list_messages("o1", "c1")->size(), 1u);
}

}  // namespace
}  // namespace rux
