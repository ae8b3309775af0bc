#include "core/domain/conversations/detail.hpp"
#include "core/domain/conversations/run_lookup.hpp"

#include <gtest/gtest.h>

#include "core/agent/turn/conversation_runs.hpp"
#include "core/app_state.hpp"
#include "core/domain/conversations/conversation_test_setup.hpp"
#include "core/domain/conversations/live_log.hpp"
#include "core/domain/conversations/reactions_summary.hpp"
#include "core/jobs/job_queue.hpp"
#include "core/jobs/memory_job_transport.hpp"
#include "core/store/conversation_ux_store.hpp"
#include "core/store/turn_store.hpp"

namespace rux {
namespace {

TEST(SummariseReactions, GroupsByEmojiInReactionOrder) {
  const auto row = [](const char* message, const char* key, const char* emoji, std::int64_t at) {
    return ReactionRow{"o1", "c1", message, key, emoji, Timestamp{at, 0}};
  };
  // Stored by message, key and emoji; the summary follows the reaction times.
  const std::vector<ReactionRow> rows = {row("m1", "user:a", "👍", 10), row("m1", "user:b", "❤️", 20),
                                         row("m1", "user:c", "👍", 30), row("m2", "user:a", "🎉", 5)};
  EXPECT_EQ(summarise_reactions(rows, "m1"),
            (std::vector<ReactionSummary>{{"👍", {"user:a", "user:c"}}, {"❤️", {"user:b"}}}));
  EXPECT_EQ(summarise_reactions(rows, "m3"), std::vector<ReactionSummary>{});
}

TEST(BranchMap, KeepsPointsWithSeveralVersionsAndAnActiveOne) {
  const auto fork = [](std::int64_t seq, std::int32_t variant, bool active) {
    return ForkRecord{seq, variant, active, std::nullopt, Timestamp{}};
  };
  const std::vector<ForkRecord> forks = {fork(2, 1, false), fork(2, 2, true),  // index 2 of 2
                                         fork(5, 1, false), fork(5, 2, false),  // none active
                                         fork(7, 1, true),                      // a single version
                                         fork(9, 1, false), fork(9, 2, true), fork(9, 3, false)};
  EXPECT_EQ(branch_map(forks), (BranchMap{{2, MessageBranch{2, 2}}, {9, MessageBranch{2, 3}}}));
}

TEST(RunVisibleTo, TurnsOfThisConversationOnly) {
  rux::testing::ConversationSetup s;
  ConversationRecord c;
  c.id = "c1";
  c.organisation_id = "o1";
  c.user_id = "ana";
  const Principal bob = s.person("bob");
  struct Case {
    const char* type;
    const char* resource;
    const char* organisation;
    const char* created_by;
    bool people_on;
    bool visible;
  };
  const Case cases[] = {
      {"agent.turn", "c1", "o1", "bob", false, true},
      {"agent.workspace_turn", "c1", "o1", "ana", false, true},
      {"agent.turn", "c1", "o1", "cy", false, false},  // a third person's turn while people are off
      {"agent.turn", "c1", "o1", "cy", true, true},
      {"conversation.queue_advance", "c1", "o1", "bob", true, false},
      {"agent.turn", "c2", "o1", "bob", true, false},
      {"agent.turn", "c1", "o2", "bob", true, false},
  };
  for (const Case& k : cases) {
    JobRecord job;
    job.id = "j";
    job.job_type = k.type;
    job.resource_id = k.resource;
    job.organisation_id = k.organisation;
    job.created_by = k.created_by;
    EXPECT_EQ(conversations::run_visible_to(bob, c, job, k.people_on), k.visible) << k.type << " " << k.created_by;
  }
}

class ConversationDetailTest : public ::testing::Test {
 protected:
  void append(const ConversationRecord& c, std::int64_t seq, const std::string& json) {
    const std::string id = "m" + std::to_string(seq);
    EXPECT_TRUE(s.state.stores.conversations->append_message("o1", c.id, StoredMessage{id, seq, s.clock->now(), json, "[]"}));
  }
  std::string text_message(std::int64_t seq, const char* role, const std::string& text, const std::string& extra = "") {
    return R"({"id":"m)" + std::to_string(seq) + R"(","role":")" + role + R"(","parts":[{"type":"text","text":")" +
           text + R"("}],"created_at":"2027-01-15T08:00:00Z")" + extra + "}";
  }
  // ana's chat: a question, a reply written for ana (thinking, second of two versions),
  // a row that does not read, a message quoting the question and one quoting a missing
  // message.
  ConversationRecord seeded(std::optional<std::string> visibility = std::nullopt) {
    ConversationRecord c = s.conversation("c1", "ana", "w1", std::move(visibility));
    append(c, 1, text_message(1, "user", "What is **two** plus two?"));
    append(c, 2,
           text_message(2, "assistant", "Four",
                        R"(,"acting_for":{"type":"user","id":"ana"},"thinking":[{"text":"add","before_part":0}])"));
    append(c, 3, "{not json");
    append(c, 4, text_message(4, "user", "thanks", R"(,"quote":{"message_id":"m1"})"));
    append(c, 5, text_message(5, "user", "and", R"(,"quote":{"message_id":"gone"})"));
    store::ForkChanges forks;
    forks.written_forks = {ForkRecord{2, 1, false, std::nullopt, s.clock->now()},
                           ForkRecord{2, 2, true, std::nullopt, s.clock->now()}};
    EXPECT_TRUE(s.state.stores.conversation_ux->apply_fork_changes("o1", "c1", forks, {}));
    EXPECT_TRUE(s.state.stores.conversation_ux->put_feedback("o1", "c1", FeedbackRecord{"m2", "ana", Feedback::Up, s.clock->now()}, {}));
    return c;
  }

  rux::testing::ConversationSetup s;
};

TEST_F(ConversationDetailTest, TheActiveLineAsTheOwnerSeesIt) {
  seeded();
  auto detail = get_conversation_detail(s.state, s.person("ana"), "o1", "w1", "c1");
  ASSERT_TRUE(detail) << detail.error().message;
  std::vector<std::string> ids;
  for (const ChatMessage& m : detail->messages) ids.push_back(m.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"m1", "m2", "m4", "m5"}));  // the broken row is left out
  const ChatMessage& reply = detail->messages[1];
  EXPECT_EQ(reply.branch, (MessageBranch{2, 2}));
  EXPECT_EQ(reply.feedback, Feedback::Up);
  EXPECT_EQ(reply.thinking.size(), 1u);
  EXPECT_FALSE(detail->messages[0].branch);
  const MessageQuote& quote = *detail->messages[2].quote;
  EXPECT_FALSE(quote.deleted);
  EXPECT_EQ(quote.excerpt, "What is two plus two?");
  EXPECT_EQ(quote.author, (ActorRef{ActorKind::User, "ana"}));
  EXPECT_EQ(*detail->messages[3].quote, (MessageQuote{"gone", {}, {}, {}, {}, true}));
  EXPECT_TRUE(detail->queue.items.empty());
  EXPECT_FALSE(detail->queue.paused);
  EXPECT_FALSE(detail->active_run_id);  // no job queue
  EXPECT_FALSE(detail->stream_seq);
  EXPECT_FALSE(detail->conversation.kind);  // people off: no caller's fields

  // Another person, or another space, finds nothing while people are off.
  for (const auto& [who, space] : {std::pair{"bob", "w1"}, std::pair{"ana", "w2"}}) {
    auto other = get_conversation_detail(s.state, s.person(who), "o1", space, "c1");
    ASSERT_FALSE(other) << who;
    EXPECT_EQ(other.error().status, 404);
  }
}

TEST_F(ConversationDetailTest, StreamPositionOnlyWhilePeopleAreOn) {
  seeded();
  auto hub = std::make_shared<conversations::MemoryConversationStream>(s.clock);
  s.state.conversation_stream = hub;
  for (const char* run : {"r1", "r2", "r3"})
    turn::publish_run_event(hub.get(), "o1", "c9", run, turn::RunEventKind::RunStarted);
  auto closed = get_conversation_detail(s.state, s.person("ana"), "o1", "w1", "c1");
  ASSERT_TRUE(closed) << closed.error().message;
  EXPECT_FALSE(closed->stream_seq);
  s.open_gate();
  auto open = get_conversation_detail(s.state, s.person("ana"), "o1", "w1", "c1");
  ASSERT_TRUE(open) << open.error().message;
  EXPECT_EQ(open->stream_seq, 3u);
}

TEST_F(ConversationDetailTest, ThinkingAndReactionsForAnotherParticipant) {
  s.open_gate();
  const ConversationRecord c = seeded("workspace");
  s.put_participant(c, ParticipantType::User, "ana");
  s.put_participant(c, ParticipantType::User, "bob");
  ReactionRow r{"o1", "c1", "m2", "user:bob", "👍", s.clock->now()};
  ASSERT_TRUE(s.state.stores.conversation_people->add_reaction(r, {}));

  auto bob = get_conversation_detail(s.state, s.person("bob"), "o1", "w1", "c1");
  ASSERT_TRUE(bob) << bob.error().message;
  const ChatMessage& reply = bob->messages.at(1);
  EXPECT_TRUE(reply.thinking.empty());  // written for ana
  EXPECT_FALSE(reply.feedback);          // ana's rating is hers
  EXPECT_EQ(reply.reactions, (std::vector<ReactionSummary>{{"👍", {"user:bob"}}}));
  EXPECT_TRUE(bob->conversation.kind);

  auto ana = get_conversation_detail(s.state, s.person("ana"), "o1", "w1", "c1");
  ASSERT_TRUE(ana) << ana.error().message;
  EXPECT_EQ(ana->messages.at(1).thinking.size(), 1u);
}

TEST_F(ConversationDetailTest, ActiveRunOnlyWhileTheNewestTurnRuns) {
  seeded();
  auto transport = std::make_shared<jobs::MemoryJobTransport>(jobs::MemoryTransportSettings{}, s.sleeper);
  auto queue = std::make_shared<jobs::JobQueue>(s.state.stores.jobs, transport, s.clock, s.state.ids);
  s.state.job_queue = queue;
  const auto enqueue = [&](const char* type) {
    jobs::NewJob job;
    job.job_type = type;
    job.payload = boost::json::object{};
    job.organisation_id = "o1";
    job.created_by = "ana";
    job.resource_id = "c1";
    auto queued = queue->enqueue(std::move(job));
    EXPECT_TRUE(queued);
    return queued ? queued->job_id : std::string();
  };
  EXPECT_FALSE(get_conversation_detail(s.state, s.person("ana"), "o1", "w1", "c1")->active_run_id);
  const std::string turn = enqueue("agent.turn");
  EXPECT_EQ(get_conversation_detail(s.state, s.person("ana"), "o1", "w1", "c1")->active_run_id, turn);
  s.clock->advance_nanos(1'000'000'000);
  enqueue("conversation.queue_advance");  // newest now: the older turn is not looked for
  EXPECT_FALSE(get_conversation_detail(s.state, s.person("ana"), "o1", "w1", "c1")->active_run_id);
}

TEST_F(ConversationDetailTest, RunStates) {
  s.open_gate();
  const Timestamp now = s.clock->now();
  struct Case {
    JobStatus status;
    std::int64_t age;       // seconds before now the turn was recorded
    std::int64_t read_ago;  // seconds before now ana last read
    std::optional<AgentRunState> want;
  };
  const Case cases[] = {
      {JobStatus::Queued, 3600, 0, AgentRunState::Working},
      {JobStatus::Queued, 3 * 3600, 0, std::nullopt},
      {JobStatus::Succeeded, 60, 120, AgentRunState::Done},
      {JobStatus::Succeeded, 60, 30, std::nullopt},
      {JobStatus::Dead, 60, 120, AgentRunState::Failed},
      {JobStatus::Cancelled, 60, 120, std::nullopt},
  };
  int n = 0;
  for (const Case& k : cases) {
    // A conversation of its own each: the turn store keeps only a conversation's newest turn.
    const std::string id = "c" + std::to_string(++n);
    const ConversationRecord c = s.conversation(id.c_str(), "ana", "w1");
    s.put_participant(c, ParticipantType::User, "ana");
    const Timestamp at = now.plus_seconds(-k.age);
    TurnRecord turn{"o1", id, "w1", "job-" + id, std::nullopt, at, std::nullopt, k.status};
    if (k.status != JobStatus::Queued) turn.finished_at = at;
    ASSERT_TRUE(s.state.stores.turns->put_turn(turn));
    auto p = s.state.stores.conversation_people->get_participant("o1", id, "user:ana");
    ASSERT_TRUE(p && *p);
    ParticipantRecord read = **p;
    read.last_read_at = now.plus_seconds(-k.read_ago);
    ASSERT_TRUE(s.state.stores.conversation_people->put_participants(std::span(&read, 1), {}));
    std::vector<ConversationView> views = {conversation_view(c)};
    fill_run_states(s.state, s.person("ana"), views);
    EXPECT_EQ(views[0].run_state, k.want) << n;
  }
}

}  // namespace
}  // namespace rux
