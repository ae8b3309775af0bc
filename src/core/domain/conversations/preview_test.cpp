// Previews as tables of {input, expected preview}: the inline parser through
// message_preview_text, the parse result the snippet code relies on, the cut, the
// line-by-line preview, quotes, and search hits with their highlight ranges.
#include "core/domain/conversations/preview.hpp"

#include <gtest/gtest.h>

#include <array>

namespace rux::conversations {
namespace {

struct Case {
  const char* name;
  std::string_view input;
  std::string_view expected;
};

TEST(MessagePreviewText, RemovesSyntaxAndKeepsTheWords) {
  const std::vector<FileRef> files = {FileRef{"f1", std::nullopt, "Budget.xlsx", std::nullopt, std::nullopt}};
  const MentionNames names = {{"user:u1", "Ann Lee"}, {"agent:helper.v2", "Helper"}};
  const PreviewContext context{files, &names, false};
  const Case cases[] = {
      {"web link shows its text", "see [the docs](https://x.test/a?b=1) now", "see the docs now"},
      {"image shows its description", "![a *cat*](https://x.test/c.png)", "a cat"},
      {"file link by id", "open [this](rux-file:f1)", "open Budget.xlsx"},
      {"file link with a version", "open [this](rux-file:f1@3)", "open Budget.xlsx"},
      {"image of a known file", "![pic](rux-file:f1)", "Budget.xlsx"},
      {"unknown file shows the link text", "open [that](rux-file:f9)", "open that"},
      {"mention with a name", "hi [@ann](rux-user:u1)!", "hi Ann Lee!"},
      {"mention in angle brackets", "hi [@ann](<rux-user:u1>)", "hi Ann Lee"},
      {"agent id with a dot", "ask [@h](rux-agent:helper.v2)", "ask Helper"},
      {"mention without a name keeps its display", "hi [@bob](rux-user:u2)", "hi @bob"},
      {"link cut off at the end keeps a final ellipsis", "read [the plan](https://x.test/very-long\u2026",
       "read the plan\u2026"},
      {"code span keeps its content untouched", "run `a *b* &amp; c` now", "run a *b* &amp; c now"},
      {"single backtick stays", "a ` b", "a ` b"},
      {"double backtick span", "x ``a ` b`` y", "x a ` b y"},
      {"escaped punctuation", "\\*not\\* bold", "*not* bold"},
      {"amp followed by another entity decodes once", "&amp;lt;", "&lt;"},
      {"decimal 65", "&#65;", "A"},
      {"hexadecimal 41", "&#x41;", "A"},
      {"decimal 31 stays", "&#31;", "&#31;"},
      {"decimal 127 stays", "&#127;", "&#127;"},
      {"hexadecimal 80 stays", "&#x80;", "&#x80;"},
      {"unknown named entity stays", "&copy;", "&copy;"},
      {"the six names", "&lt;&gt;&quot;&apos;&nbsp;&amp;", "<>\"' &"},
      {"angle with a space and no letter stays unexamined", "a < b *c* > d", "a < b *c* > d"},
      {"line break and paragraph tags go", "a<br/>b <p>c</p>", "ab c"},
      {"html comment goes", "a<!-- x -->b", "ab"},
      {"uri autolink loses its brackets", "<https://x.test/a_b_>", "https://x.test/a_b_"},
      {"email autolink loses its brackets", "<ann@x.test>", "ann@x.test"},
      {"strong", "a **word** b", "a word b"},
      {"underscore emphasis", "a _word_ b", "a word b"},
      {"underscores inside a word stay", "snake_case_name", "snake_case_name"},
      {"double opener closed by a single one", "**word*", "*word"},
      {"unclosed run stays", "**open", "**open"},
      {"strikethrough", "~~gone~~ ~x~", "gone x"},
      {"inline math", "$x$ and", "x and"},
      {"two amounts keep their dollars", "costs $5 and then $10 more", "costs $5 and then $10 more"},
      {"closing candidate before a digit", "$a$1", "$a$1"},
      {"dollar then space is text", "$ 5$", "$ 5$"},
      {"display math inline", "$$x+y$$", "x+y"},
      {"only white space", " \t\n ", ""},
      {"lone double asterisks", "** **", "** **"},
      {"white space collapsed", "a\n\n  b", "a b"},
  };
  for (const Case& c : cases) EXPECT_EQ(message_preview_text(c.input, context), c.expected) << c.name;
}

TEST(MessagePreviewText, RawFlagLeavesEntitiesAndTags) {
  const PreviewContext raw{{}, nullptr, true};
  EXPECT_EQ(message_preview_text("&#65; <br> **b**", raw), "&#65; <br> b");
}

TEST(ParsePreviewMarkdown, ReportsUnclosedCodeAndUnmatchedOpeners) {
  std::vector<PreviewEdit> edits;
  const std::string text = "a **b _c `d";
  const PreviewParse parse = parse_preview_markdown(text, 0, text.size(), PreviewContext{}, edits);
  ASSERT_TRUE(parse.unclosed_code);
  EXPECT_EQ(parse.unclosed_code->position, 9u);
  EXPECT_EQ(parse.unclosed_code->backticks, 1u);
  ASSERT_EQ(parse.unmatched_openers.size(), 2u);
  EXPECT_EQ(parse.unmatched_openers[0], (UnmatchedOpener{2, '*', 2}));
  EXPECT_EQ(parse.unmatched_openers[1], (UnmatchedOpener{6, '_', 1}));
}

TEST(ApplyPreviewEdits, MapsRangesAndDropsOverlaps) {
  // "a [link](x) b": the link's syntax goes; highlights follow the words.
  const std::string text = "a [link](x) b";
  std::vector<PreviewEdit> edits;
  parse_preview_markdown(text, 0, text.size(), PreviewContext{}, edits);
  edits.push_back(PreviewEdit{"zz", 2, 5});  // overlaps the deletion of "[": dropped
  const std::vector<ByteRange> ranges = {{3, 7}, {8, 11}, {12, 13}};
  const EditedText out = apply_preview_edits(text, edits, ranges);
  EXPECT_EQ(out.text, "a link b");
  // "link" maps to its place; the range inside the deleted "(x)" disappears.
  EXPECT_EQ(out.ranges, (std::vector<ByteRange>{{2, 6}, {7, 8}}));
}

TEST(TruncatePreview, CutsAtAWordBreakInTheSecondHalf) {
  const std::string word(300, 'w');
  EXPECT_EQ(truncate_preview(word, 280), std::string(280, 'w') + "\u2026");
  // The only space stands at character 100, below 140: cut hard.
  const std::string early = std::string(100, 'a') + " " + std::string(300, 'b');
  EXPECT_EQ(truncate_preview(early, 280), early.substr(0, 280) + "\u2026");
  const std::string late = std::string(200, 'a') + " " + std::string(300, 'b');
  EXPECT_EQ(truncate_preview(late, 280), std::string(200, 'a') + "\u2026");
  // Right after the cut comes a space: keep every character.
  EXPECT_EQ(truncate_preview("abcd efgh", 4), "abcd\u2026");
  EXPECT_EQ(truncate_preview("short", 280), "short");
  EXPECT_EQ(truncate_preview("\u00e9\u00e9\u00e9", 2), "\u00e9\u00e9\u2026");
}

TEST(RenderMessagePreview, WalksLines) {
  const Case cases[] = {
      {"fenced code stays, fences go", "before\n```js\nlet *x* = 1;\n```\nafter", "before let *x* = 1; after"},
      {"shorter closing fence does not close", "````\na\n```\nb", "a ``` b"},
      {"other fence character does not close", "```\na\n~~~\nb", "a ~~~ b"},
      {"closing fence with info does not close", "```\na\n``` x\nb", "a ``` x b"},
      {"backtick fence with backtick info is a line", "``` a`b\nc", "``` a`b c"},
      {"display math block", "$$\n*x*\n$$ after *y*", "*x* after y"},
      {"table rows read as cells", "| a | b\\|c |\n|---|:-:|\n| 1 | **2** |", "a b|c 1 2"},
      {"rules go", "a\n* * *\n---\n___\nb", "a b"},
      {"list and task markers go", "- [x] done\n2. next\n+ [ ] todo", "done next todo"},
      {"heading markers go, a hash before a word stays", "## Title ##\n#tag", "Title #tag"},
      {"quotes", "> > quoted", "quoted"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(render_message_preview(c.input, PreviewContext{}, 280), c.expected) << c.name;
  EXPECT_EQ(render_message_preview("one two three", PreviewContext{}, 9), "one two\u2026");
}

TEST(BuildMessageQuote, GivesOnlyTheIdForMessagesThatCannotBeQuoted) {
  ChatMessage message;
  message.id = "m1";
  message.role = ChatRole::User;
  message.parts = {TextPart{"hi [@a](rux-user:u1)"}, TextPart{"**there**"}};
  message.author = ActorRef{ActorKind::User, "u1"};
  message.created_at = Timestamp{100, 0};
  const MentionNames names = {{"user:u1", "Ann"}};

  const MessageQuote quote = build_message_quote("m1", &message, &names);
  EXPECT_EQ(quote.excerpt, "hi Ann there");
  EXPECT_EQ(quote.author, message.author);
  EXPECT_EQ(quote.created_at, message.created_at);
  EXPECT_FALSE(quote.deleted);

  ChatMessage system = message;
  system.role = ChatRole::System;
  ChatMessage deleted = message;
  deleted.deleted_at = Timestamp{200, 0};
  for (const ChatMessage* m : std::array<const ChatMessage*, 3>{nullptr, &system, &deleted}) {
    const MessageQuote q = build_message_quote("m1", m, &names);
    EXPECT_EQ(q.message_id, "m1");
    EXPECT_TRUE(q.deleted);
    EXPECT_FALSE(q.author || q.excerpt || q.created_at || q.author_name);
  }
}

TEST(SearchHitPreview, ReplacesOldNamesAndCarriesHighlights) {
  const std::vector<MentionRename> renames = {
      {"Ann", "Annie"},           // shorter: tried after the full name
      {"Ann Lee", "Ann Smith"},   // full name first
      {"Bob", "Bob"},             // to the same text: ignored
      {"Cy", "Cyrus"}, {"Cy", "Cyril"},  // ambiguous: both dropped
  };
  const std::string text = "**Ann Lee** met Ann, Anna, Bob and Cy";
  // "Ann Lee" (2..9) and "met" (12..15)
  const std::vector<ByteRange> ranges = {{2, 9}, {12, 15}, {0, 2}};
  const auto hit = search_hit_preview(text, ranges, renames, PreviewContext{});
  EXPECT_EQ(hit.text, "Ann Smith met Annie, Anna, Bob and Cy");
  EXPECT_EQ(hit.ranges, (std::vector<ByteRange>{{0, 9}, {10, 13}}));
}

TEST(CollectMentionRenames, NamedMentionsOnly) {
  const MentionNames names = {{"user:u1", "Ann Smith"}, {"agent:helper", "Helper"}};
  const auto renames =
      collect_mention_renames("[@@Ann Lee](rux-user:u1) [@Bo](rux-user:u2) [@h](rux-agent:helper)", names);
  ASSERT_EQ(renames.size(), 2u);
  EXPECT_EQ(renames[0].old_text, "Ann Lee");
  EXPECT_EQ(renames[0].current_name, "Ann Smith");
  EXPECT_EQ(renames[1].old_text, "h");
  EXPECT_EQ(renames[1].current_name, "Helper");
}

TEST(Utf16Ranges, CountsUnitsBeforeEachEnd) {
  const std::string text = "\U0001F600 ab \u00e9x";
  // the emoji is 4 bytes and 2 units; é is 2 bytes and 1 unit
  const std::vector<ByteRange> ranges = {{5, 7}, {8, 11}, {1, 5}};
  EXPECT_EQ(utf16_ranges(text, ranges),
            (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{3, 5}, {6, 8}, {0, 3}}));
}

TEST(TextFingerprint, IsTheDigestsFirstEightBytesBigEndian) {
  // SHA-256("") = e3b0c44298fc1c14...
  EXPECT_EQ(text_fingerprint(""), 0xe3b0c44298fc1c14ull);
}

TEST(ParseSearchKinds, ReadsKnownNamesAndRefusesTheRest) {
  auto two = parse_search_kinds("file, message");
  ASSERT_TRUE(two);
  EXPECT_EQ(*two, (std::vector<SearchKind>{SearchKind::File, SearchKind::Message}));
  auto repeated = parse_search_kinds("folder,file_content,conversation,folder");
  ASSERT_TRUE(repeated);
  EXPECT_EQ(repeated->size(), 4u);
  for (std::string_view bad : {"file,,message", "File", "files", "message,"}) {
    auto refused = parse_search_kinds(bad);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().status, 422);
    EXPECT_EQ(refused.error().code, "validation_failed");
    EXPECT_EQ(refused.error().field, "kinds");
    EXPECT_EQ(refused.error().reason, "unknown");
    EXPECT_EQ(refused.error().message, "kinds lists file, folder, file_content, conversation or message");
  }
}

TEST(ScopesAllowSearchKind, FilesAndConversationsNeedTheirOwnScopes) {
  const std::vector<std::string> write_only = {"conversations:write"};
  EXPECT_TRUE(scopes_allow_search_kind(write_only, SearchKind::Message));
  EXPECT_TRUE(scopes_allow_search_kind(write_only, SearchKind::Conversation));
  EXPECT_FALSE(scopes_allow_search_kind(write_only, SearchKind::FileContent));
  const std::vector<std::string> files = {"files:read"};
  EXPECT_TRUE(scopes_allow_search_kind(files, SearchKind::Folder));
  EXPECT_FALSE(scopes_allow_search_kind(files, SearchKind::Message));
}

}  // namespace
}  // namespace rux::conversations
