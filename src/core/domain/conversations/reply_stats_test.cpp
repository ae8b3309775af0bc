#include "core/domain/conversations/reply_stats.hpp"

#include <gtest/gtest.h>

#include "core/domain/conversations/authors.hpp"
#include "core/domain/conversations/conversation_test_setup.hpp"

namespace rux::conversations {
namespace {

std::string repeat(char c, std::size_t n) { return std::string(n, c); }

// The pieces in a row (built by appending, which the compiler's bounds check follows).
std::string joined(std::initializer_list<std::string_view> pieces) {
  std::string out;
  for (std::string_view p : pieces) out.append(p);
  return out;
}

TEST(CutMarkdownText, CutsAtALineBreakOrBeforeALinkItWouldSplit) {
  const std::string link = "[name](https://example.com/page)";
  struct Case {
    const char* name;
    std::string text;
    std::size_t kept_bytes;  // of `text`
    bool cut;
  };
  const Case cases[] = {
      {"fits", repeat('a', 4000), 4000, false},
      {"early break is ignored", joined({repeat('a', 1500), "\n", repeat('b', 3499)}), 4000, true},
      {"late break is used", joined({repeat('a', 3000), "\n", repeat('b', 1999)}), 3000, true},
      {"a split link is left out whole", joined({repeat('a', 3990), link, repeat('c', 100)}), 3990, true},
      {"an image link too", joined({repeat('a', 3990), "!", link, repeat('c', 100)}), 3990, true},
      {"brackets in code are no link", joined({repeat('a', 3990), "`[x`](y)", repeat('c', 100)}), 4000, true},
      {"a link closed before the cut stays", joined({repeat('a', 3900), link, repeat('c', 200)}), 4000, true},
      // Characters, not bytes: 4000 two-byte letters and one more.
      {"multi-byte", [] {
         std::string s;
         for (int i = 0; i < 4001; ++i) s += "\xC3\xA9";
         return s;
       }(),
       8000, true},
  };
  for (const Case& c : cases) {
    const CutText out = cut_markdown_text(c.text);
    EXPECT_EQ(out.text.size(), c.kept_bytes) << c.name;
    EXPECT_EQ(out.text, c.text.substr(0, c.kept_bytes)) << c.name;
    EXPECT_EQ(out.cut, c.cut) << c.name;
  }
}

TEST(ReplyPreview, AMessageOfFilesAloneIsNamedByItsFiles) {
  ChatMessage m;
  m.id = "m1";
  m.role = ChatRole::User;
  m.author = ActorRef{ActorKind::User, "ana"};
  m.attachments = {ChatAttachment{"f1", "plan  v2.pdf"}, ChatAttachment{"f2", "notes.txt"}};
  const ReplyPreview files = reply_preview(m, nullptr);
  EXPECT_EQ(files.text, "");
  EXPECT_FALSE(files.text_cut);
  EXPECT_EQ(files.excerpt, "plan v2.pdf, notes.txt");

  m.parts = {TextPart{"**Hello** [@Bob](rux-user:bob)"}};
  m.mentions = {"user:bob"};
  const ReplyPreview text = reply_preview(m, nullptr);
  EXPECT_EQ(text.text, "**Hello** [@Bob](rux-user:bob)");
  EXPECT_EQ(text.mentions, std::vector<std::string>{"user:bob"});
  EXPECT_EQ(text.excerpt.find('*'), std::string::npos) << text.excerpt;
}

}  // namespace
}  // namespace rux::conversations

namespace rux::conversations {
namespace {

TEST(ThreadPreviews, ThePostAndTheLatestCountedReplies) {
  rux::testing::ConversationSetup s;
  ConversationRecord c = s.conversation("c1", "ana", "w1", "workspace");
  const auto append = [&](const char* id, ChatRole role, const char* author, bool deleted) {
    ChatMessage m;
    m.id = id;
    m.role = role;
    if (role != ChatRole::System) m.author = ActorRef{ActorKind::User, author};
    m.parts = {TextPart{id}};
    m.created_at = s.clock->now();
    if (deleted) m.deleted_at = s.clock->now();
    EXPECT_TRUE(s.state.stores.conversations->append_message(
        "o1", "c1", StoredMessage{id, c.message_count, m.created_at, m.serialize(), "[]"}));
    ++c.message_count;
  };
  append("n0", ChatRole::System, "", false);
  append("m1", ChatRole::User, "ana", false);
  append("m2", ChatRole::User, "bob", false);
  append("m3", ChatRole::User, "ana", false);
  append("m4", ChatRole::User, "bob", false);
  append("m5", ChatRole::User, "bob", true);
  append("n6", ChatRole::System, "", false);
  auto stats = recompute_reply_stats(s.state, c);
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->count, 3u);

  auto post = first_thread_message(s.state, c);
  ASSERT_TRUE(post && *post);
  EXPECT_EQ((*post)->id, "m1");
  EXPECT_FALSE(latest_replies(s.state, c).value()) << "not counted yet";

  const auto ids = [&](std::uint32_t count) {
    c.reply_stats = *stats;
    c.reply_stats->count = count;
    std::vector<std::string> out;
    const auto replies = latest_replies(s.state, c);
    EXPECT_TRUE(replies && *replies);
    if (replies && *replies)
      for (const ChatMessage& m : **replies) out.push_back(m.id);
    return out;
  };
  EXPECT_EQ(ids(3), (std::vector<std::string>{"m2", "m3", "m4"}));
  EXPECT_EQ(ids(1), std::vector<std::string>{"m4"});
  EXPECT_TRUE(ids(0).empty());
}

}  // namespace
}  // namespace rux::conversations
