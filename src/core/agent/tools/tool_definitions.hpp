// The tool definitions the model is told of: each tool's name, its description written
// for the model and its input schema. Every definition has the same strict form (the
// provider keeps each call to the schema and streams its input as it is written): every
// property is listed in `required`, and an optional input is a nullable property that
// the model sends as null. Bounds such as "1-100 characters" stand in the descriptions
// only; the runners enforce them.
//
// Every object of a definition has its keys inserted in byte order, so the request
// (written in insertion order, which keeps the model's own tool inputs as written) shows
// them sorted.
//
// Each family is built on first use and shared for the life of the process; callers
// copy what they put into a request.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

namespace rux {
struct ToolDefinitionLists;
}

namespace rux::tools {

// The same value with the keys of every object, at every depth, inserted in byte order.
[[nodiscard]] boost::json::value sort_object_keys(const boost::json::value& value);

// A definition of `name` over `properties` (one schema per property); `required` lists
// every property.
[[nodiscard]] boost::json::object tool_definition(std::string_view name, std::string_view description,
                                                  const boost::json::object& properties);
// {"type":"string"}: the inner schema of a nullable text.
[[nodiscard]] boost::json::object string_schema();
// {"anyOf":[inner,{"type":"null"}],"description":…}.
[[nodiscard]] boost::json::object nullable_schema(boost::json::object inner, std::string_view description);

struct FileToolEntry {
  std::string name;
  boost::json::object definition;
};

// The families, each in the order of its tools.
[[nodiscard]] const boost::json::array& record_tool_definitions();
[[nodiscard]] const std::vector<FileToolEntry>& file_tool_entries();
[[nodiscard]] const boost::json::array& file_tool_definitions();
[[nodiscard]] const boost::json::object& web_fetch_definition();
[[nodiscard]] const boost::json::object& web_search_definition();
[[nodiscard]] const boost::json::array& ask_tool_definitions();
[[nodiscard]] const boost::json::array& help_tool_definitions();
[[nodiscard]] const boost::json::object& read_skill_definition();

// Every family as the request builder chooses among them. The turn then offers only
// the tools whose runners are registered (keep_offered_tools).
[[nodiscard]] ToolDefinitionLists catalogue_tool_lists();

// Whether the results of `name` count as places where web addresses were seen (names
// compare exactly, case included).
[[nodiscard]] bool is_address_source_tool(std::string_view name);

}  // namespace rux::tools
