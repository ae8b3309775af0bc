#include "core/agent/tools/file_tool_inputs.hpp"

#include "base/record_codec_impl.hpp"

RUX_RECORD_CODEC(rux::tools::ListFilesInput)
RUX_RECORD_CODEC(rux::tools::SearchFilesInput)
RUX_RECORD_CODEC(rux::tools::SearchWorkspaceInput)
RUX_RECORD_CODEC(rux::tools::FileRefInput)
RUX_RECORD_CODEC(rux::tools::ReadFileInput)
RUX_RECORD_CODEC(rux::tools::CheckFileInput)

namespace rux::tools {

std::expected<ListFilesInput, ToolOutcome> read_list_files_input(const boost::json::value& input) {
  return read_tool_input<ListFilesInput>(input);
}
std::expected<SearchFilesInput, ToolOutcome> read_search_files_input(const boost::json::value& input) {
  return read_tool_input<SearchFilesInput>(input);
}
std::expected<SearchWorkspaceInput, ToolOutcome> read_search_workspace_input(const boost::json::value& input) {
  return read_tool_input<SearchWorkspaceInput>(input);
}
std::expected<FileRefInput, ToolOutcome> read_file_ref_input(const boost::json::value& input) {
  return read_tool_input<FileRefInput>(input);
}
std::expected<ReadFileInput, ToolOutcome> read_read_file_input(const boost::json::value& input) {
  return read_tool_input<ReadFileInput>(input);
}
std::expected<CheckFileInput, ToolOutcome> read_check_file_input(const boost::json::value& input) {
  return read_tool_input<CheckFileInput>(input);
}

}  // namespace rux::tools
