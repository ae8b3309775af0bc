#include "core/agent/tools/coding_agent_tools.hpp"

#include <cstdio>
#include <cstdlib>

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>

#include "core/agent/tools/tool_definitions.hpp"

namespace rux::tools {

const boost::json::value& coding_agent_tools() {
  static const boost::json::value document = [] {
    boost::system::error_code ec;
    boost::json::value parsed = boost::json::parse(coding_agent_tools_text(), ec);
    if (ec) {
      std::fputs("tools.json is JSON\n", stderr);
      std::abort();
    }
    return sort_object_keys(parsed);
  }();
  return document;
}

boost::json::array mirrored_coding_agent_tools(const boost::json::value& document) {
  static constexpr std::string_view kOrder[] = {"Bash", "Read", "Edit", "Write", "Glob", "Grep"};
  const boost::json::object* tools = document.if_object();
  boost::json::array out;
  for (const std::string_view name : kOrder) {
    const boost::json::value* tool = tools ? tools->if_contains(name) : nullptr;
    const boost::json::object* fields = tool ? tool->if_object() : nullptr;
    const auto member = [&](std::string_view key) -> boost::json::value {
      const boost::json::value* v = fields ? fields->if_contains(key) : nullptr;
      return v ? *v : boost::json::value(nullptr);
    };
    boost::json::object listed;
    listed["description"] = member("description");
    listed["inputSchema"] = member("input_schema");
    listed["name"] = name;
    out.push_back(std::move(listed));
  }
  return out;
}

}  // namespace rux::tools
