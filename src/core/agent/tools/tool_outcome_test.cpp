// Tool outcomes as the model and people see them: the error document's exact text, the
// mapping of domain errors, the `tool_result` block, and how an input is read.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "base/json_writer.hpp"
#include "core/agent/tools/ask_inputs.hpp"
#include "core/agent/tools/tool_outcome.hpp"

namespace rux::tools {
namespace {

TEST(ToolOutcome, ErrorDocumentIsCompactAndEscapedWhileTheSummaryStaysPlain) {
  const ToolOutcome plain = tool_error_message("invalid_input", "query is empty");
  EXPECT_EQ(plain.content, R"({"error":{"code":"invalid_input","message":"query is empty"}})");
  EXPECT_EQ(plain.summary, "query is empty");
  EXPECT_TRUE(plain.is_error);

  const ToolOutcome awkward = tool_error_from("bad", "say \"hi\"\\\nnow");
  EXPECT_EQ(awkward.content, R"({"error":{"code":"bad","message":"say \"hi\"\\\nnow"}})");
  EXPECT_EQ(awkward.summary, "say \"hi\"\\\nnow");

  const ToolOutcome empty = tool_error_from("x", "");
  EXPECT_EQ(empty.content, R"({"error":{"code":"x","message":""}})");
  EXPECT_TRUE(empty.is_error);

  EXPECT_EQ(unknown_tool("web_search").content,
            R"({"error":{"code":"unknown_tool","message":"Unknown tool web_search"}})");
}

TEST(ToolOutcome, ResultsFromJsonValues) {
  EXPECT_EQ(tool_output(false, boost::json::string("abc"), "s").content, "abc");
  boost::json::object page;
  page["title"] = "T";
  page["url"] = "https://example.test/";
  const ToolOutcome out = tool_output(false, page, "Read a page");
  EXPECT_EQ(out.content, R"({"title":"T","url":"https://example.test/"})");
  EXPECT_EQ(out.summary, "Read a page");
  EXPECT_FALSE(out.is_error);
}

TEST(ToolOutcome, DomainErrorsNeverTellForbiddenFromAbsent) {
  struct Case {
    const char* app_code;
    const char* code;
    const char* message;
  };
  const Case cases[] = {
      {"not_found", "not_found", "Not found in this space"},
      {"forbidden", "not_found", "Not found in this space"},
      {"workspace_content_restricted", "not_found", "Not found in this space"},
      {"file_scanning", "not_available", "The file has no version that passed the malware scan"},
      {"file_quarantined", "not_available", "The file has no version that passed the malware scan"},
      {"file_scan_failed", "not_available", "The file has no version that passed the malware scan"},
      {"validation_failed", "validation_failed", "its own words"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.app_code);
    const ToolOutcome out = tool_error_text(AppError::make(403, c.app_code, "its own words"));
    EXPECT_EQ(out.content, tool_error_message(c.code, c.message).content);
    EXPECT_EQ(out.summary, c.message);
  }
}

TEST(ToolOutcome, ResultBlockCarriesImagesAfterTheTextAndIsErrorOnlyOnFailure) {
  ToolOutcome ok = tool_output(false, boost::json::string("done"), "s");
  EXPECT_EQ(to_json_text(tool_result_block("t1", ok), KeyOrder::Insertion),
            R"({"type":"tool_result","tool_use_id":"t1","content":"done"})");

  ok.images = {boost::json::parse(R"({"type":"image","n":1})"), boost::json::parse(R"({"type":"image","n":2})")};
  EXPECT_EQ(to_json_text(tool_result_block("t1", ok).at("content"), KeyOrder::Insertion),
            R"([{"type":"text","text":"done"},{"type":"image","n":1},{"type":"image","n":2}])");

  const auto failed = tool_result_block("t2", unknown_tool("x"));
  EXPECT_EQ(failed.at("is_error"), true);
}

TEST(ToolInput, AskInputsAreReadStrictly) {
  const auto read = AskPersonInput::parse(boost::json::parse(R"({"person":"user:u1","question":"Q?","wait":true})"));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->person, "user:u1");
  EXPECT_FALSE(read->options);
  EXPECT_FALSE(read->expires_in_hours);
  EXPECT_FALSE(read->fail_on_expiry);

  const auto nulls = PostResultInput::parse(
      boost::json::parse(R"({"conversation_id":null,"channel_id":"ch","text":"t","file_ids":["f1"]})"));
  ASSERT_TRUE(nulls);
  EXPECT_EQ(nulls->file_ids, (std::vector<std::string>{"f1"}));

  struct Case {
    const char* name;
    std::function<std::optional<ToolOutcome>()> read;
    const char* message_part;  // the refusal names this
  };
  const auto ask = [](const char* json) {
    return [json]() -> std::optional<ToolOutcome> {
      auto r = AskPersonInput::parse(boost::json::parse(json));
      return r ? std::nullopt : std::optional<ToolOutcome>(r.error());
    };
  };
  const Case cases[] = {
      {"an extra key lists the fields in order",
       ask(R"({"person":"p","question":"q","wait":true,"urgent":true})"),
       "`urgent`, expected one of `person`, `question`, `options`, `wait`, `expires_in_hours`, `fail_on_expiry`"},
      {"missing field", ask(R"({"person":"p","wait":true})"), "missing field `question`"},
      {"negative hours", ask(R"({"person":"p","question":"q","wait":true,"expires_in_hours":-1})"), "-1"},
      {"not an object", ask(R"("hello")"), "AskPersonInput"},
      {"short array", ask(R"(["p","q"])"), "AskPersonInput with 6 elements"},
      {"post without text",
       [] {
         auto r = PostResultInput::parse(boost::json::parse(R"({"conversation_id":"c1"})"));
         return r ? std::nullopt : std::optional<ToolOutcome>(r.error());
       },
       "missing field `text`"},
      {"approval array of the wrong length",
       [] {
         auto r = RequestApprovalInput::parse(boost::json::parse(R"([null,null,null,"s"])"));
         return r ? std::nullopt : std::optional<ToolOutcome>(r.error());
       },
       "RequestApprovalInput with 5 elements"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<ToolOutcome> refused = c.read();
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->is_error);
    EXPECT_TRUE(refused->summary.starts_with("Invalid tool input: ")) << refused->summary;
    EXPECT_NE(refused->summary.find(c.message_part), std::string::npos) << refused->summary;
    EXPECT_NE(refused->content.find(R"({"error":{"code":"invalid_input","message":"Invalid tool input: )"),
              std::string::npos);
  }
}

}  // namespace
}  // namespace rux::tools
