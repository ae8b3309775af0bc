// The coding agent's tool document: its structure, and the six tools as the harness
// lists them.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "core/agent/tools/coding_agent_tools.hpp"

namespace rux::tools {
namespace {

TEST(CodingAgentTools, DocumentHoldsTheSixToolsWithTheirSchemas) {
  struct Case {
    const char* tool;
    const char* required;
    std::vector<std::string> properties;  // in byte order
  };
  const Case cases[] = {
      {"Bash", R"(["command"])", {"command", "dangerouslyDisableSandbox", "description", "run_in_background", "timeout"}},
      {"Read", R"(["file_path"])", {"allow_large", "file_path", "limit", "offset", "pages"}},
      {"Edit", R"(["file_path","old_string","new_string"])", {"file_path", "new_string", "old_string", "replace_all"}},
      {"Write", R"(["file_path","content"])", {"content", "file_path"}},
      {"Glob", R"(["pattern"])", {"path", "pattern"}},
      {"Grep", R"(["pattern"])",
       {"-A", "-B", "-C", "-i", "-n", "-o", "context", "glob", "head_limit", "multiline", "offset", "output_mode",
        "path", "pattern", "type"}},
  };
  const boost::json::object& document = coding_agent_tools().as_object();
  EXPECT_EQ(document.size(), 6u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    const boost::json::object& tool = document.at(c.tool).as_object();
    EXPECT_TRUE(tool.at("description").is_string());
    const boost::json::object& schema = tool.at("input_schema").as_object();
    EXPECT_EQ(schema.at("$schema"), "https://json-schema.org/draft/2020-12/schema");
    EXPECT_EQ(schema.at("type"), "object");
    EXPECT_EQ(schema.at("additionalProperties"), false);
    EXPECT_EQ(boost::json::serialize(schema.at("required")), c.required);
    std::vector<std::string> names;
    for (const auto& p : schema.at("properties").as_object()) {
      names.emplace_back(p.key());
      EXPECT_TRUE(p.value().at("description").is_string()) << p.key();
    }
    EXPECT_EQ(names, c.properties);
  }
}

TEST(CodingAgentTools, MirroredToolsKeepTheirOrderAndSchemasAsGiven) {
  const boost::json::array listed = mirrored_coding_agent_tools();
  std::vector<std::string> names;
  for (const auto& t : listed) names.emplace_back(t.at("name").as_string());
  EXPECT_EQ(names, (std::vector<std::string>{"Bash", "Read", "Edit", "Write", "Glob", "Grep"}));
  EXPECT_EQ(listed[2].at("inputSchema").at("properties").at("replace_all").at("default"), false);
  const auto& offset = listed[1].at("inputSchema").at("properties").at("offset");
  EXPECT_EQ(offset.at("minimum"), 0);
  EXPECT_EQ(offset.at("maximum"), 9007199254740991LL);
  EXPECT_EQ(listed[1].at("inputSchema").at("properties").at("limit").at("exclusiveMinimum"), 0);

  // The order is the harness's, whatever the document's; what it lacks is null.
  const boost::json::array partial =
      mirrored_coding_agent_tools(boost::json::parse(R"({"Grep":{"description":"g"},"Bash":{"input_schema":{}}})"));
  EXPECT_EQ(boost::json::serialize(partial[0]), R"({"description":null,"inputSchema":{},"name":"Bash"})");
  EXPECT_EQ(boost::json::serialize(partial[1]), R"({"description":null,"inputSchema":null,"name":"Read"})");
  EXPECT_EQ(boost::json::serialize(partial[5]), R"({"description":"g","inputSchema":null,"name":"Grep"})");
}

}  // namespace
}  // namespace rux::tools
