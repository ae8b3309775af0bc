// Queue admission with conversations with people on and off: the per-person limit
// holds only while they are on, follow-up turns go before the head and count towards
// no limit, and the refusals carry their texts.
#include "core/domain/conversations/queue.hpp"

#include <gtest/gtest.h>

#include "core/domain/conversations/conversation_test_setup.hpp"
#include "core/store/conversation_ux_store.hpp"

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
