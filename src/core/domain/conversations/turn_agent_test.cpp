// The agent and the model of a turn, against a hosted organisation o1 whose
// installation offers two models.
#include "core/domain/conversations/turn_agent.hpp"

#include <gtest/gtest.h>

#include "core/app_state.hpp"
#include "core/domain/conversations/conversation_test_setup.hpp"
#include "core/service_config.hpp"
#include "core/store/conversation_store.hpp"
#include "records/chat_message.hpp"
#include "records/conversation_records.hpp"

namespace rux::conversations {
namespace {

struct TurnAgentTest : ::testing::Test, testing::ConversationSetup {
  TurnAgentTest() {
    settings().installation_models = {"claude-a", "claude-b"};
    settings().default_model = "claude-b";
  }

  ConversationRecord chat(const char* id, std::optional<std::string> space, std::int64_t messages,
                          std::optional<std::string> agent) {
    ConversationRecord c;
    c.id = id;
    c.organisation_id = "o1";
    c.user_id = "ana";
    c.title = "Chat";
    c.created_at = c.updated_at = clock->now();
    c.workspace_id = std::move(space);
    c.agent_id = std::move(agent);
    EXPECT_TRUE(state.stores.conversations->create_conversation(c, {}));
    for (std::int64_t seq = 0; seq < messages; ++seq) {
      ChatMessage m;
      m.id = std::string(id) + "-m" + std::to_string(seq);
      m.parts = {TextPart{"hi"}};
      EXPECT_TRUE(state.stores.conversations->append_message("o1", id, StoredMessage{m.id, seq, {}, m.serialize(), "[]"}));
    }
    c.message_count = messages;
    return c;
  }
};

// No space offers agents of its own here, so every space agent counts as not offered.
TEST_F(TurnAgentTest, APostsAgentIsCheckedAgainstTheChatAndTheSpace) {
  struct Case {
    const char* name;
    std::optional<std::string> space;
    std::int64_t messages;
    std::optional<std::string> recorded;
    std::optional<std::string_view> requested;
    PostAgent answer;
    bool cleared;  // the chat lost its agent, with one notice
  };
  const Case cases[] = {
      {"a chat outside a space keeps what it asks for", std::nullopt, 2, std::nullopt, "helper", {"helper", false}, false},
      {"a new chat keeps any agent for later checks", "w1", 0, std::nullopt, "helper", {"helper", false}, false},
      {"nothing asked in a begun chat", "w1", 2, std::nullopt, std::nullopt, {std::nullopt, false}, false},
      {"asking for the assistant is no switch", "w1", 2, std::nullopt, "rux", {"rux", false}, false},
      {"a switch to an agent the space lacks falls back", "w1", 2, std::nullopt, "helper", {std::nullopt, true}, false},
      {"a chat whose agent is gone loses it", "w1", 2, "helper", std::nullopt, {std::nullopt, true}, true},
      {"asking for the gone agent gives the assistant", "w1", 2, "helper", "helper", {std::nullopt, true}, true},
      {"asking for another keeps the request", "w1", 2, "helper", "other", {"other", true}, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string id = "c" + std::to_string(++n);
    ConversationRecord conversation = chat(id.c_str(), c.space, c.messages, c.recorded);
    auto got = resolve_post_agent(state, c.requested, conversation);
    ASSERT_TRUE(got) << c.name << ": " << got.error().message;
    EXPECT_EQ(*got, c.answer) << c.name;
    auto stored = state.stores.conversations->get_conversation("o1", id);
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ((*stored)->agent_id, c.cleared ? std::nullopt : c.recorded) << c.name;
    EXPECT_EQ(conversation.agent_id, (*stored)->agent_id) << c.name;
    const auto rows = state.stores.conversations->list_messages("o1", id);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), static_cast<std::size_t>(c.messages + (c.cleared ? 1 : 0))) << c.name;
    if (c.cleared) {
      auto notice = ChatMessage::deserialize(rows->back().chat_json);
      ASSERT_TRUE(notice && notice->notice) << c.name;
      EXPECT_EQ(notice->notice->kind, SystemNoticeKind::AgentRemoved);
      EXPECT_EQ(notice->notice->participants, std::vector<std::string>{"agent:helper"});
    }
  }
}

TEST_F(TurnAgentTest, TheTurnsModelIsTheRequestedOneWhenAllowedElseTheDefault) {
  struct Case {
    const char* name;
    const char* organisation;
    std::optional<std::string_view> agent;
    std::optional<std::string_view> model;
    const char* answer;  // a model id, or "status code: message"
  };
  const Case cases[] = {
      {"nothing asked: the installation's default", "o1", std::nullopt, std::nullopt, "claude-b"},
      {"the assistant by name", "o1", "rux", std::nullopt, "claude-b"},
      {"an allowed model", "o1", std::nullopt, "claude-a", "claude-a"},
      {"a model the organisation lacks", "o1", std::nullopt, "claude-z",
       "422 invalid_model: model claude-z is not available; see the organisation's agent models or the agent's"},
      {"a space agent the space lacks", "o1", "helper", "claude-a",
       "422 invalid_agent: agent helper is not active in this space"},
      {"another organisation", "o2", std::nullopt, std::nullopt, "404 not_found: organisation not found"},
  };
  const Principal ana = person("ana");
  for (const Case& c : cases) {
    auto got = choose_turn_model(state, ana, c.organisation, "w1", c.agent, c.model);
    const std::string text =
        got ? *got : std::to_string(got.error().status) + " " + got.error().code + ": " + got.error().message;
    EXPECT_EQ(text, c.answer) << c.name;
  }

  // The default moves to the first allowed model when the configured one is not offered;
  // with nothing offered there is no model at all.
  settings().default_model = "claude-gone";
  EXPECT_EQ(choose_turn_model(state, ana, "o1", "w1", std::nullopt, std::nullopt).value_or(""), "claude-a");
  settings().installation_models.clear();
  auto none = choose_turn_model(state, ana, "o1", "w1", std::nullopt, std::nullopt);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().code, "invalid_model");
  EXPECT_EQ(none.error().message,
            "no model is available to this organisation; an EU-only organisation needs an installation that offers "
            "EU model variants");
}

}  // namespace
}  // namespace rux::conversations
