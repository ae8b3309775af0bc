// quote_message: the tool by which the assistant names an earlier message of the
// conversation that its reply quotes. It only checks that the message can be quoted and
// echoes the id as received; the turn takes the id of the last successful call as the
// reply's quote once the model is done.
#pragma once

#include "core/agent/tools/dispatch.hpp"

namespace rux::tools {

inline constexpr std::string_view kQuoteToolName = "quote_message";

// Blocking: reads the conversation and its messages.
[[nodiscard]] ToolOutcome run_quote_message(const ToolUse& use, const ToolContext& context);

}  // namespace rux::tools
