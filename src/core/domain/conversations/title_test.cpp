// Snippets and titles as tables of {input, expected}: where the cut falls (word break,
// hard cut, whole links), what the cut closes again, the fallback for a text that is
// one long link, and the escaping of Markdown.
#include "core/domain/conversations/title.hpp"

#include <gtest/gtest.h>

#include "core/domain/conversations/text.hpp"

namespace rux::conversations {
namespace {

const std::string kEllipsis = "\u2026";

TEST(PreviewSnippet, CutsToSixtyVisibleCharacters) {
  const std::string fifty(50, 'a');
  const std::string seventy(70, 'b');
  const std::string early_space = std::string(20, 'c') + " " + std::string(70, 'd');
  const std::string words = std::string(40, 'e') + " " + std::string(40, 'f');
  // The link's text (30 characters) would take the count from 41 past 60.
  const std::string link_text(30, 'L');
  const std::string before_link = std::string(35, 'g') + " and [" + link_text + "](https://x.test/p)";
  // The last space before the cut lies inside the bold text (code span).
  const std::string bold = "aaaaa **" + std::string(30, 'i') + " " + std::string(40, 'j') + "**";
  const std::string code = "aaaaa `" + std::string(30, 'k') + " " + std::string(40, 'l') + "`";
  const std::string dangling = std::string(50, 'm') + " ** " + std::string(20, 'n');
  const std::string long_link = "[" + std::string(70, 'o') + "](https://x.test/q)";
  const std::string link_fits = "[" + std::string(55, 'p') + "](https://x.test/very/long/address/that/does/not/count)";
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"fits: unchanged", fifty, fifty},
      {"no space: hard cut after 60", seventy, std::string(60, 'b') + kEllipsis},
      {"space before 30 counted: hard cut", early_space, std::string(20, 'c') + " " + std::string(39, 'd') + kEllipsis},
      {"word break after 30", words, std::string(40, 'e') + kEllipsis},
      {"a link is not cut into", before_link, std::string(35, 'g') + " and" + kEllipsis},
      {"a cut inside bold closes it", bold, "aaaaa **" + std::string(30, 'i') + "**" + kEllipsis},
      {"a cut inside code closes it", code, "aaaaa `" + std::string(30, 'k') + "`" + kEllipsis},
      {"a lone trailing marker after a space is dropped", dangling, std::string(50, 'm') + kEllipsis},
      {"a long link falls back to the escaped plain preview", long_link, std::string(60, 'o') + kEllipsis},
      {"a link counts its text only", link_fits, link_fits},
      {"empty", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(preview_snippet(c.input), c.expected) << c.name;
}

TEST(PreviewSnippet, FallbackEscapesMarkdown) {
  const std::string link = "[" + std::string(30, 'a') + "_" + std::string(40, 'b') + "](https://x.test)";
  std::string expected(30, 'a');
  expected.append("\\_").append(29, 'b').append(kEllipsis);
  EXPECT_EQ(preview_snippet(link), expected);
}

TEST(TrimDanglingMarkers, DropsOnlyRunsThatOpenNothing) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"word **", "word"},     {"**word**", "**word**"}, {"a ** _ ~~", "a"},
      {"a \\", "a"},           {"a \\\\", "a \\\\"},     {"***", ""},
      {"a `", "a"},            {"plain", "plain"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(trim_dangling_markers(input), expected) << input;
}

TEST(ConversationTitle, FromTheFirstMessage) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"# Quarterly plan", "Quarterly plan"},
      {" \n\t ", "New conversation"},
      {"", "New conversation"},
      {"##", "New conversation"},
      {"- [ ] ship   the\n\nrelease", "ship the release"},
      {"> **Draft** notes", "**Draft** notes"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(conversation_title_from_text(input), expected) << input;
}

TEST(EscapeMarkdown, EscapesTheTwelveCharacters) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"my_file_name.txt", "my\\_file\\_name.txt"},
      {"!$&*<>[\\]_`~", "\\!\\$\\&\\*\\<\\>\\[\\\\\\]\\_\\`\\~"},
      {"# a | b (c)", "# a | b (c)"},
      {"caf\u00e9", "caf\u00e9"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(escape_markdown(input), expected) << input;
}

}  // namespace
}  // namespace rux::conversations
