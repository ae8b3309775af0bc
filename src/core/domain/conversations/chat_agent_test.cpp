#include "core/domain/conversations/chat_agent.hpp"

#include <gtest/gtest.h>

#include "base/uuid.hpp"
#include "core/app_state.hpp"
#include "core/store/conversation_store.hpp"
#include "records/conversation_records.hpp"

namespace rux::conversations {
namespace {

TEST(EnsureSameChatAgent, AChatKeepsTheAgentItsFirstMessageChose) {
  struct Case {
    const char* name;
    std::optional<std::string> recorded;
    std::int64_t message_count;
    std::optional<std::string_view> requested;
    std::optional<std::optional<std::string>> answer;  // none: refused
  };
  const Case cases[] = {
      {"new chat takes any agent", std::nullopt, 0, "helper", std::optional<std::string>("helper")},
      {"begun with rux refuses another", std::nullopt, 3, "helper", std::nullopt},
      {"own agent passes", "helper", 3, "helper", std::optional<std::string>("helper")},
      {"nothing requested keeps it", "helper", 3, std::nullopt, std::optional<std::string>("helper")},
      {"nothing requested, no agent", std::nullopt, 3, std::nullopt, std::optional<std::string>()},
      {"another agent is refused", "helper", 0, "other", std::nullopt},
  };
  for (const Case& c : cases) {
    ConversationRecord conversation;
    conversation.agent_id = c.recorded;
    conversation.message_count = c.message_count;
    auto got = ensure_same_chat_agent(conversation, c.requested);
    if (c.answer) {
      ASSERT_TRUE(got) << c.name;
      EXPECT_EQ(*got, *c.answer) << c.name;
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().status, 422);
      EXPECT_EQ(got.error().code, "invalid_agent");
      EXPECT_EQ(got.error().message, "a chat keeps the agent its first message chose; start a new chat for another agent");
    }
  }
}

TEST(ResolveMentionedAgents, UnavailableAgentsStandForRux) {
  const std::vector<std::string> available = {"helper", "writer"};
  struct Case {
    std::vector<std::string> mentioned;
    std::vector<std::string> agents;
    bool replaced;
  };
  const Case cases[] = {
      {{"gone", "rux"}, {"rux"}, true},
      {{"helper", "helper"}, {"helper"}, false},
      {{"writer", "gone", "helper", "rux"}, {"writer", "rux", "helper"}, true},
      {{}, {}, false},
  };
  for (const Case& c : cases) {
    const MentionedAgents got = resolve_mentioned_agents(c.mentioned, available);
    EXPECT_EQ(got.agents, c.agents);
    EXPECT_EQ(got.replaced, c.replaced);
  }
}

TEST(MentionsOtherAgent, OnlyAgentsOtherThanRux) {
  EXPECT_FALSE(mentions_other_agent(std::vector<std::string>{"agent:rux", "user:u1"}));
  EXPECT_TRUE(mentions_other_agent(std::vector<std::string>{"agent:rux", "agent:helper"}));
  EXPECT_FALSE(mentions_other_agent(std::vector<std::string>{"user:helper"}));
}

TEST(RemoveConversationAgent, ClearsTheAgentAndLeavesANoticeOnce) {
  auto clock = std::make_shared<ManualClock>(Timestamp{1'800'000'000, 0});
  AppState state;
  state.clock = clock;
  state.ids = std::make_shared<UuidV7Generator>(clock, std::make_shared<SeededRandom>(5));
  state.stores = store::Stores::in_memory(clock, clock);
  ConversationRecord conversation;
  conversation.id = "c1";
  conversation.organisation_id = "o1";
  conversation.user_id = "u1";
  conversation.agent_id = "helper";
  conversation.message_count = 1;
  ASSERT_TRUE(state.stores.conversations->create_conversation(conversation, {}));
  ChatMessage first;
  first.id = "m0";
  first.parts = {TextPart{"hi"}};
  ASSERT_TRUE(state.stores.conversations->append_message("o1", "c1", StoredMessage{"m0", 0, {}, first.serialize(), "[]"}));

  // Not the recorded agent: nothing changes, nothing is stored.
  ASSERT_TRUE(remove_conversation_agent(state, conversation, "other"));
  EXPECT_EQ(conversation.agent_id, "helper");
  EXPECT_EQ(state.stores.conversations->list_messages("o1", "c1")->size(), 1u);

  ASSERT_TRUE(remove_conversation_agent(state, conversation, "helper"));
  EXPECT_EQ(conversation.agent_id, std::nullopt);
  EXPECT_EQ((*state.stores.conversations->get_conversation("o1", "c1"))->agent_id, std::nullopt);
  auto rows = *state.stores.conversations->list_messages("o1", "c1");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].seq, 1);
  auto notice = ChatMessage::deserialize(rows[1].chat_json);
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->role, ChatRole::System);
  ASSERT_TRUE(notice->notice);
  EXPECT_EQ(notice->notice->kind, SystemNoticeKind::AgentRemoved);
  EXPECT_EQ(notice->notice->participants, (std::vector<std::string>{"agent:helper"}));

  // Removing it again finds nothing to clear and stores no second notice.
  ASSERT_TRUE(remove_conversation_agent(state, conversation, "helper"));
  EXPECT_EQ(state.stores.conversations->list_messages("o1", "c1")->size(), 2u);
}

}  // namespace
}  // namespace rux::conversations
