#include "core/domain/conversations/mentions.hpp"

#include <gtest/gtest.h>

namespace rux {
namespace {

using Keys = std::vector<std::string>;

TEST(Mentions, ExtractTable) {
  struct Case {
    const char* text;
    Keys keys;
  };
  const Case cases[] = {
      {"[A](rux-agent:rux) [B](rux-user:u_1-A)", {"agent:rux", "user:u_1-A"}},
      {"[B](rux-user:u1) then [A](rux-agent:x) and [B again](rux-user:u1) [B](rux-user:u1)", {"user:u1", "agent:x"}},
      {"[x](rux-user:u1 ) [y](rux-user:u2.) [z](rux-user:) cut [w](rux-user:u3", {}},
      {"[é](rux-user:abé)", {}},
      {"[a](rux-bot:x) [b](rux-users:y)", {}},
      {R"(\\[two](rux-user:u2))", {"user:u2"}},
      {R"(\[one](rux-user:u1))", {}},
      {"no links at all", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_mentions(c.text), c.keys) << c.text;
}

TEST(Mentions, RewriteKeepsEverythingButTheLinks) {
  const auto name = [](std::string_view, std::string_view key) -> std::optional<std::string> {
    return key == "user:u1" ? std::optional<std::string>("Ana") : std::nullopt;
  };
  EXPECT_EQ(rewrite_mention_links("hi [@Ana](rux-user:u1)!", name), "hi Ana!");
  EXPECT_EQ(rewrite_mention_links("hi [@Bo](rux-user:u2)!", name), "hi [@Bo](rux-user:u2)!");
  // The display starts at the last "[": an earlier unmatched "[a " stays as text.
  EXPECT_EQ(rewrite_mention_links("[a [@Ana](rux-user:u1)", name), "[a Ana");
  // Two backslashes do not escape the bracket and stay in front of the replacement.
  EXPECT_EQ(rewrite_mention_links(R"(\\[@Ana](rux-user:u1))", name), R"(\\Ana)");
  // A plain link before a mention does not stop the scan.
  EXPECT_EQ(rewrite_mention_links("[site](https://x.io) [@A](rux-agent:a-1_B)",
                                  [](std::string_view, std::string_view key) { return std::optional<std::string>(key); }),
            "[site](https://x.io) agent:a-1_B");
  EXPECT_EQ(plain_mention_text({TextPart{"hey [@@Ana](rux-user:u1)"}, TextPart{"bye"}}), "hey Ana\nbye");
}

TEST(Mentions, OnlyTheAssistantMentionsByText) {
  ChatMessage m;
  m.parts = {TextPart{"ask [@Ana](rux-user:ana) and [@Rux](rux-agent:rux)"}};
  m.mentions = {"user:bob", "agent:rux", "not-a-key"};
  m.role = ChatRole::User;
  EXPECT_EQ(message_mentions(m), (Keys{"bob"}));
  m.role = ChatRole::Assistant;
  EXPECT_EQ(message_mentions(m), (Keys{"bob", "ana"}));
}

}  // namespace
}  // namespace rux
