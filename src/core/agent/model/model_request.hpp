// build_model_request: one streamed Messages call of a turn, from its model, its optional
// custom agent, its model-facing history and its switches. Pure: it reads no storage and
// cannot fail. It fixes the body's settings (64000 output tokens, adaptive thinking,
// medium effort), the server features a Claude model asks for (fallback, compaction,
// thinking binding) with their beta names, prepares the history (cut at the latest
// compaction, blocks the model cannot take removed), and chooses the system blocks and
// the tool definitions.
//
// The tool definitions themselves come from the tool catalogue; this builder only
// chooses among them, by name.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/value.hpp>

#include "core/agent/model/model_client.hpp"

namespace rux {

struct PromptSwitches {
  std::optional<std::string> channel_text;  // the channel context of a channel thread
  bool web_search = false;
  bool web_fetch = false;
  bool people = false;       // several people take part
  bool teams = false;        // bound to Microsoft Teams
  bool asks = false;         // the asking tools are available
  bool help = false;         // the help tools are available
  bool collections = false;  // the record tools are available
};

// What the builder reads of a conversation's custom agent.
struct RequestAgent {
  std::string instructions;
  std::vector<std::string> tool_names;
};

// The tool definitions to choose from (objects with `name`, `description`,
// `input_schema`).
struct ToolDefinitionLists {
  boost::json::array file_tools;      // the plain file tools
  boost::json::array code_run_tools;  // the file tools and run_code
  boost::json::array sandbox_tools;   // the file tools, run_code and the sandbox tools
  // The asking, collection, help and web tools, found by name.
  boost::json::array optional_tools;
};

inline constexpr std::string_view kFallbackBeta = "server-side-fallback-2026-07-01";
inline constexpr std::string_view kCompactionBeta = "compact-2026-01-12";
inline constexpr std::string_view kThinkingBindingBeta = "thinking-binding-controls-2026-08-01";
inline constexpr std::int64_t kMaxOutputTokens = 64000;

[[nodiscard]] ModelRequest build_model_request(std::string_view model_id, const RequestAgent* agent,
                                               std::span<const boost::json::value> messages, bool run_code,
                                               bool sandbox, const PromptSwitches& switches,
                                               const ToolDefinitionLists& tools);

// The definition of the quote tool, which this builder owns.
[[nodiscard]] boost::json::object quote_message_tool();

}  // namespace rux
