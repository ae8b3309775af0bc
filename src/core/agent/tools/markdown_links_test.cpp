// The link scan of one scheme: which links count, where they start and end, and what
// code (fences, spans) hides.
#include <gtest/gtest.h>

#include "core/agent/tools/markdown_links.hpp"

namespace rux::tools {
namespace {

struct Case {
  const char* name;
  std::string text;
  std::vector<FoundLink> links;
};

TEST(MarkdownLinks, FindsLinksOfOneSchemeOutsideCode) {
  const std::string fenced = "```\n[in](rux-file:f0)\n```\n[out](rux-file:f1)";
  const std::vector<Case> cases{
      {"a plain link", "see [a](rux-file:f1@2) now", {{"a", "f1@2", 4, 22, false}}},
      {"an image link starts at its bang", "x ![pic](rux-file:f2)", {{"pic", "f2", 2, 21, true}}},
      {"other schemes pass", "[a](https://x) [b](help:p)", {}},
      {"a fenced block hides its links", fenced, {{"out", "f1", 26, 44, false}}},
      {"a tilde fence closed by a longer run", "~~~~\n[a](rux-file:x)\n  ~~~~~  \n[b](rux-file:y)",
       {{"b", "y", 31, 46, false}}},
      {"an unclosed fence hides the rest", "[a](rux-file:f1)\n```python\n[b](rux-file:f2)", {{"a", "f1", 0, 16, false}}},
      {"a four-space indent opens no fence", "    ```\n[a](rux-file:f1)", {{"a", "f1", 8, 24, false}}},
      {"a code span hides its link", "`[a](rux-file:f1)` and ``x `[b](rux-file:f2)` y``", {}},
      {"an unclosed backtick run hides nothing", "``[a](rux-file:f1)", {{"a", "f1", 2, 18, false}}},
      {"a nested bracket spoils the outer link only", "[x [a](rux-file:f1)", {{"a", "f1", 3, 19, false}}},
      {"an escaped bracket is no link", R"(\[a](rux-file:f1))", {}},
      {"an escaped bracket inside the text", R"([a\]b](rux-file:f1))", {{R"(a\]b)", "f1", 0, 19, false}}},
      {"spaces in the target are kept", "[a](rux-file:f 1)", {{"a", "f 1", 0, 17, false}}},
      {"a target with a line break is no link", "[a](rux-file:\nf1)", {}},
      {"an empty or short target is skipped", "[a]() [b](rux-f)", {}},
      {"a bare prefix gives an empty target", "[a](rux-file:)", {{"a", "", 0, 14, false}}},
      {"link texts are not scanned again", "[[b](rux-file:f1)](rux-file:f2)", {{"b", "f1", 1, 17, false}}},
      {"a non-matching link is skipped whole", "[a](app:x)[b](rux-file:f1)", {{"b", "f1", 10, 26, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(find_prefixed_links(c.text, "rux-file:"), c.links);
  }
}

TEST(MarkdownLinks, InlineLinkStopsAtTheRegionEnd) {
  const std::string text = "[a](x) tail";
  ASSERT_TRUE(parse_inline_link(text, text.size(), 0));
  EXPECT_EQ(parse_inline_link(text, text.size(), 0)->after, 6u);
  EXPECT_FALSE(parse_inline_link(text, 5, 0));  // the `)` lies beyond the region
  EXPECT_FALSE(parse_inline_link(text, 4, 0));  // nothing after the `(`
}

}  // namespace
}  // namespace rux::tools
