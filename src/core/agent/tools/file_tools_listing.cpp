#include "core/agent/tools/file_tools_internal.hpp"
namespace rux::tools {
ToolOutcome run_list_files(const FileToolCall&) { return unknown_tool("list_files"); }
ToolOutcome run_search_files(const FileToolCall&) { return unknown_tool("search_files"); }
}  // namespace rux::tools
