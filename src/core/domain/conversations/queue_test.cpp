// Queue admission with conversations with people on and off: the per-person limit
// holds only while they are on, follow-up turns go before the head and count towards
// no limit, and the refusals carry their texts.
#include "core/domain/conversations/queue.hpp"
#include "core/domain/conversations/queue_manage.hpp"

#include <gtest/gtest.h>

#include "core/domain/conversations/conversation_test_setup.hpp"
#include "core/jobs/job_queue.hpp"
#include "core/jobs/memory_job_transport.hpp"
#include "core/store/conversation_store.hpp"
#include "core/store/conversation_ux_store.hpp"
#include "core/store/job_store.hpp"
#include "core/service_config.hpp"

namespace rux::conversations {
namespace {

class QueueAdmission : public ::testing::Test, public testing::ConversationSetup {
 protected:
  Result<QueuedMessageRecord> queue(const Principal& who, std::string text) {
    QueuedInput input;
    input.text = std::move(text);
    return enqueue_message(state, chat, who, std::move(input));
  }
  std::string order() {
    auto q = state.stores.conversation_ux->list_queue("o1", "c1");
    EXPECT_TRUE(q);
    std::string out;
    for (const auto& e : q->entries) out += e.text + "@" + std::to_string(e.position) + " ";
    return out;
  }

  ConversationRecord chat = conversation("c1", "ana", "w1");
};

TEST_F(QueueAdmission, OnePersonQueuesAtMostTenOnlyWhilePeopleAreOn) {
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(queue(person("ana"), "a" + std::to_string(i)));
  // Off: one person's chat, no per-person limit.
  ASSERT_TRUE(queue(person("ana"), "a10"));
  open_gate();
  auto refused = queue(person("ana"), "a11");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().status, 409);
  EXPECT_EQ(refused.error().code, "queue_full_for_person");
  EXPECT_EQ(refused.error().message, "one person queues at most 10 messages in a chat");
  // Another person still may, up to the chat's 20.
  for (int i = 0; i < 9; ++i) ASSERT_TRUE(queue(person("bob"), "b" + std::to_string(i)));
  auto full = queue(person("bob"), "b9");
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().code, "queue_full");
  EXPECT_EQ(full.error().message, "a chat holds at most 20 queued messages");
}

TEST_F(QueueAdmission, FollowUpTurnsGoFirstAndCountTowardsNoLimit) {
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(queue(person("ana"), "m" + std::to_string(i)));
  ASSERT_TRUE(queue_follow_up_turns(state, person("ana"), chat, "posted", {"a2", "a3"}));
  auto q = state.stores.conversation_ux->list_queue("o1", "c1");
  ASSERT_TRUE(q);
  ASSERT_EQ(q->entries.size(), 21u);
  const QueuedMessageRecord& head = q->entries.front();
  EXPECT_EQ(head.position, -1);
  EXPECT_EQ(head.follow_up_of, "posted");
  EXPECT_EQ(head.turn_agents, (std::vector<std::string>{"a2", "a3"}));
  EXPECT_EQ(head.text, "");
  // No agents: nothing is written.
  ASSERT_TRUE(queue_follow_up_turns(state, person("ana"), chat, "posted", {}));
  EXPECT_EQ(order().substr(0, 12), "@-1 m0@0 m1@");
}

}  // namespace
}  // namespace rux::conversations

namespace rux::conversations {
namespace {

// Starting waiting messages while conversations with people are on: a worker takes
// turns, no turn runs, so a started turn's job stays queued.
class QueueStart : public QueueAdmission {
 protected:
  QueueStart() {
    state.job_queue = std::make_shared<jobs::JobQueue>(state.stores.jobs, transport, clock, state.ids);
    EXPECT_TRUE(transport->announce_kind("agent.turn"));
    settings().installation_models = {"claude-a"};
    settings().default_model = "claude-a";
    open_gate();
    put_participant(chat, ParticipantType::User, "ana");
    put_participant(chat, ParticipantType::User, "bob");
  }
  std::shared_ptr<jobs::MemoryJobTransport> transport = std::make_shared<jobs::MemoryJobTransport>();
};

TEST_F(QueueStart, AnAuthorWhoMayNoLongerPostIsSkippedAndTheNextStarts) {
  ASSERT_TRUE(queue(person("bob"), "from bob"));
  ASSERT_TRUE(queue(person("ana"), "from ana"));
  // Bob leaves the conversation while his message waits.
  put_participant(chat, ParticipantType::User, "bob", ParticipantState::Left);
  auto started = start_queued_turn(state, "o1", "c1");
  ASSERT_TRUE(started) << started.error().message;
  ASSERT_TRUE(*started);
  auto q = state.stores.conversation_ux->list_queue("o1", "c1");
  ASSERT_TRUE(q);
  EXPECT_TRUE(q->entries.empty());  // bob's was skipped (it stays started), ana's started
  EXPECT_FALSE(q->paused);
  auto messages = state.stores.conversations->list_messages("o1", "c1");
  ASSERT_TRUE(messages);
  ASSERT_EQ(messages->size(), 1u);
  EXPECT_NE(messages->front().chat_json.find("from ana"), std::string::npos);
  auto job = state.stores.jobs->get_job((*started)->run_id);
  ASSERT_TRUE(job && *job);
  EXPECT_EQ((*job)->created_by, "ana");
}

}  // namespace
}  // namespace rux::conversations

namespace rux::conversations {
namespace {

TEST_F(QueueStart, AmongPeopleAMessageNoAgentAnswersIsNotQueued) {
  QueueMessage body;
  body.text = "hello both";
  auto refused = queue_agent_message(state, person("ana"), "o1", "w1", "c1", body);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "starts_no_turn");
  put_participant(chat, ParticipantType::Agent, "rux");
  body.text = "[Rux](rux-agent:rux) hello";
  auto queued = queue_agent_message(state, person("ana"), "o1", "w1", "c1", body);
  ASSERT_TRUE(queued) << queued.error().message;
  EXPECT_EQ(queued->entry.mentions, (std::vector<std::string>{"agent:rux"}));
  auto q = state.stores.conversation_ux->list_queue("o1", "c1");
  ASSERT_TRUE(q);
  EXPECT_TRUE(q->entries.empty());  // the chat was free: it started at once
  EXPECT_TRUE(queued->started);
}

}  // namespace
}  // namespace rux::conversations
