#include "core/domain/conversations/reply_stats.hpp"

#include <gtest/gtest.h>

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
