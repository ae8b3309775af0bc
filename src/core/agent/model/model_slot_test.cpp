#include "core/agent/model/model_slot.hpp"

#include <gtest/gtest.h>

#include "core/agent/model/provider_settings.hpp"

namespace rux {
namespace {

// A client that answers every call with the same refusal, to tell clients apart.
struct Refusing final : ModelClient {
  std::string name;
  explicit Refusing(std::string n) : name(std::move(n)) {}
  std::expected<std::unique_ptr<ModelEventStream>, ModelError> stream(const ModelRequest&, std::stop_token) const override {
    return std::unexpected(ModelError::unsupported(name));
  }
};

TEST(ModelSlot, InstallingAndClearingMarksAgentTurns) {
  MarkedJobKindSet marks;
  ModelSlot slot;
  install_agent_turn_model(marks, slot, nullptr);
  EXPECT_TRUE(marks.contains("agent.turn"));
  auto empty = slot.stream({}, {});
  ASSERT_FALSE(empty);
  EXPECT_EQ(map_provider_error(empty.error()), "provider_auth_failed");

  install_agent_turn_model(marks, slot, std::make_shared<Refusing>("first"));
  EXPECT_FALSE(marks.contains("agent.turn"));
  EXPECT_EQ(slot.stream({}, {}).error().text(), "first");
  install_agent_turn_model(marks, slot, std::make_shared<Refusing>("second"));
  EXPECT_EQ(slot.stream({}, {}).error().text(), "second");
  install_agent_turn_model(marks, slot, nullptr);
  EXPECT_TRUE(marks.contains("agent.turn"));
}

TEST(ProviderSettings, ReadingAndTheUrlInForce) {
  struct Case {
    std::string_view json;
    std::string_view base_url;
  };
  const Case cases[] = {
      {R"({"provider":"anthropic","base_url":" https://proxy.example.com/ ","other":1})", "https://proxy.example.com"},
      {R"(["anthropic","http://127.0.0.1:9000"])", "http://127.0.0.1:9000"},
      {R"({"provider":"anthropic"})", "https://api.anthropic.com"},
      {R"({"provider":"openai","base_url":"https://x.example.com"})", "https://api.anthropic.com"},
      {R"({"provider":"anthropic","base_url":"https://a.example.com","base_url":"https://b.example.com"})",
       "https://api.anthropic.com"},
      {R"({"provider":"anthropic","base_url":"http://example.com"})", "https://api.anthropic.com"},
      {"not json", "https://api.anthropic.com"},
  };
  for (const Case& c : cases) EXPECT_EQ(effective_base_url(c.json), c.base_url) << c.json;
  const auto openai = read_provider_settings(R"({"provider":"openai","base_url":"https://x.example.com"})");
  ASSERT_FALSE(openai);
  EXPECT_NE(openai.error().message.find("anthropic"), std::string::npos) << openai.error().message;
}

}  // namespace
}  // namespace rux
