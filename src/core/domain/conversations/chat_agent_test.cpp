#include "core/domain/conversations/chat_agent.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace rux::conversations
