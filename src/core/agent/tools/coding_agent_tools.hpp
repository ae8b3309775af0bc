// The coding agent's own tools (Bash, Read, Edit, Write, Glob, Grep) as the agent knows
// them: a compiled-in JSON document, `tools.json`, with each tool's description and input
// schema. The harness serves these six under the agent's own names and carries them out
// itself, so the agent must see them described as it expects.
#pragma once

#include <string_view>

#include <boost/json/array.hpp>
#include <boost/json/value.hpp>

namespace rux::tools {

// The compiled-in text of tools.json.
[[nodiscard]] std::string_view coding_agent_tools_text();

// The document, parsed on first use (object keys in byte order) and shared for the life
// of the process. A text that does not parse ends the process: it is compiled in.
[[nodiscard]] const boost::json::value& coding_agent_tools();

// The six tools in the order Bash, Read, Edit, Write, Glob, Grep, each as the harness's
// tool server lists it: `description`, `inputSchema` and `name` (null for what the
// document lacks).
[[nodiscard]] boost::json::array mirrored_coding_agent_tools(const boost::json::value& document = coding_agent_tools());

}  // namespace rux::tools
