#include "core/agent/tools/ask_inputs.hpp"

#include "base/record_codec_impl.hpp"

RUX_RECORD_CODEC(rux::tools::AskPersonInput)
RUX_RECORD_CODEC(rux::tools::RequestApprovalInput)
RUX_RECORD_CODEC(rux::tools::PostResultInput)

namespace rux::tools {

std::expected<AskPersonInput, ToolOutcome> AskPersonInput::parse(const boost::json::value& input) {
  return read_tool_input<AskPersonInput>(input);
}
std::expected<RequestApprovalInput, ToolOutcome> RequestApprovalInput::parse(const boost::json::value& input) {
  return read_tool_input<RequestApprovalInput>(input);
}
std::expected<PostResultInput, ToolOutcome> PostResultInput::parse(const boost::json::value& input) {
  return read_tool_input<PostResultInput>(input);
}

}  // namespace rux::tools
