#include "core/agent/model/wire_helpers.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "base/json_writer.hpp"

namespace rux {
namespace {

boost::json::value j(std::string_view text) { return boost::json::parse(text); }

TEST(TruncateMiddle, KeepsHeadAndTailOnCharacterBoundaries) {
  EXPECT_EQ(truncate_middle(std::string(20000, 'a'), 20000), std::string(20000, 'a'));
  const std::string cut = truncate_middle(std::string(20001, 'a'), 20000);
  std::string want(13333, 'a');
  want += "\n[\u2026 2 characters left out \u2026]\n";
  want.append(6666, 'a');
  EXPECT_EQ(cut, want);
  // "é" is two bytes: the head stops before a split one, the tail starts after it.
  std::string accented;
  for (int i = 0; i < 10; ++i) accented += "\u00e9";  // 20 bytes
  EXPECT_EQ(truncate_middle(accented, 10), "\u00e9\u00e9\u00e9\n[\u2026 12 characters left out \u2026]\n\u00e9");
}

TEST(CompactionLine, EntriesAndPersonText) {
  struct Case {
    std::string_view message;
    std::optional<TranscriptLine> want;
  };
  const Case cases[] = {
      {R"({"role":"user","content":"hello"})", TranscriptLine{"<user>\nhello\n</user>", true}},
      {R"({"role":"user","content":[{"type":"text","text":"<rux_names>\nA</rux_names>"}]})",
       TranscriptLine{"<user>\n<rux_names>\nA</rux_names>\n</user>", false}},
      {R"({"role":"system","content":"s"})", TranscriptLine{"<user>\ns\n</user>", false}},
      {R"({"role":"assistant","content":[{"type":"thinking","thinking":"x"}]})", std::nullopt},
      {R"({"role":"assistant","content":[{"type":"text","text":"a"},{"type":"tool_use","name":"read_file","id":"t1","input":{"z":1,"a":2}}]})",
       TranscriptLine{"<assistant>\na\n[Tool call read_file t1: {\"z\":1,\"a\":2}]\n</assistant>", false}},
      {R"({"role":"user","content":[{"type":"tool_result","tool_use_id":"c1","is_error":true,"content":"boom"}]})",
       TranscriptLine{"<user>\n[Tool failed c1: boom]\n</user>", false}},
      {R"({"role":"user","content":[{"type":"tool_result","tool_use_id":"c2","content":[{"type":"text","text":"a"},{"type":"text","text":"b"}]}]})",
       TranscriptLine{"<user>\n[Tool result c2: a\nb]\n</user>", false}},
      {R"({"role":"user","content":[{"type":"document","title":"report.pdf"},{"type":"image","source":{"filename":"a\"b\n.png"}},{"type":"image"}]})",
       TranscriptLine{"<user>\n[The document \"report.pdf\" isn't available to this model.]\n"
                      "[The image \"a\\\"b\\n.png\" isn't available to this model.]\n"
                      "[An attachment (image) isn't available to this model.]\n</user>",
                      false}},
      {R"({"role":"assistant","content":[{"type":"compaction","content":"sum"}]})",
       TranscriptLine{"<assistant>\n[Summary of the conversation before this point]\nsum\n</assistant>", false}},
      {R"({"role":"user","content":5})", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(compaction_line(j(c.message)), c.want) << c.message;
}

TEST(ToolFilter, SwitchesNamesAndEarlierUse) {
  const auto defs = j(R"([{"name":"list_files"},{"name":"check_file"},{"name":"run_code"},{"name":"bash"},{"name":"read_file"}])").as_array();
  const std::vector<std::string> none;
  const std::vector<std::string> with_bash = {"bash", "read_file"};
  const std::vector<boost::json::value> history = {
      j(R"({"role":"assistant","content":[{"type":"tool_use","name":"run_code","id":"x","input":{}}]})")};
  const auto names = [](const boost::json::array& a) {
    std::vector<std::string> out;
    for (const auto& d : a) out.emplace_back(d.as_object().at("name").as_string());
    return out;
  };
  EXPECT_EQ(names(tool_filter(defs, {}, none, {})), std::vector<std::string>{});
  EXPECT_EQ(names(tool_filter(defs, {.run_code = false, .sandbox = true}, with_bash, {})),
            (std::vector<std::string>{"check_file", "bash", "read_file"}));
  EXPECT_EQ(names(tool_filter(defs, {}, none, history)), std::vector<std::string>{"run_code"});
}

TEST(MessagesSinceCompaction, CutsAtTheLatestCompaction) {
  const std::vector<boost::json::value> history = {
      j(R"({"role":"user","content":"old"})"),
      j(R"({"role":"assistant","content":[{"type":"compaction","content":"first"}]})"),
      j(R"({"role":"assistant","content":[{"type":"text","text":"a"},{"type":"compaction","content":"second"},{"type":"text","text":"b"}]})"),
      j(R"({"role":"user","content":"next"})"),
      j(R"({"role":"assistant","content":[{"type":"compaction","content":5}]})"),
  };
  const auto cut = messages_since_compaction(history);
  ASSERT_EQ(cut.size(), 3u);
  EXPECT_EQ(to_json_text(cut[0], KeyOrder::Insertion),
            R"({"role":"assistant","content":[{"type":"compaction","content":"second"},{"type":"text","text":"b"}]})");
  EXPECT_EQ(cut[1], history[3]);
  EXPECT_EQ(cut[2], history[4]);
  const std::vector<boost::json::value> plain = {j(R"({"role":"user","content":"x"})")};
  EXPECT_EQ(messages_since_compaction(plain), plain);
}

TEST(AllNamesFound, IgnoresAsciiCase) {
  const std::vector<std::string> available = {"Read_File", "bash"};
  EXPECT_TRUE(all_names_found(std::vector<std::string>{}, available));
  EXPECT_TRUE(all_names_found(std::vector<std::string>{"read_file", "BASH"}, available));
  EXPECT_FALSE(all_names_found(std::vector<std::string>{"read_file", "run_code"}, available));
}

}  // namespace
}  // namespace rux
