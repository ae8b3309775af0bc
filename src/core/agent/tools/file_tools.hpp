// The assistant's file tools and the frame they share: `list_files`, `search_files`,
// `search_workspace`, `get_file_info` and `read_file` over the chat's space and the
// spaces it reads, and `submit_result`, by which a flow step's agent hands back its
// result. `check_file` belongs to the family but comes with the file checks; until then
// it is refused like any tool the turn cannot run.
//
// run_file_tool refuses, first check first: a tool the turn's agent may not call, a
// name outside the family, a chat without a space, an input that does not read, a file
// outside a flow step's scope, a `workspace_id` that names no connected space. Every
// file is loaded through the agent's one loader (load_connector_entry_in_reach), so a
// file that exists but may not be read answers exactly as a missing one ("Not found in
// this space"). A file of a connected space is read with the chat's space as the space
// the turn acts for, and the outcome's file references name the space they lie in.
//
// Every answer is a ToolOutcome; nothing is raised past the tool.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "core/agent/tools/dispatch.hpp"
#include "core/agent/tools/reply_file_links.hpp"

namespace rux::tools {

inline constexpr std::string_view kSubmitResultToolName = "submit_result";
inline constexpr std::size_t kListFilesPage = 100;
inline constexpr std::size_t kNameSearchMatches = 50;
inline constexpr std::size_t kFileInfoVersions = 100;

// Blocking: the store, reach and blob reads of the tool it runs.
[[nodiscard]] ToolOutcome run_file_tool(std::string_view name, const boost::json::value& input,
                                        const ToolContext& context);

// The acting space: the chat's own when `requested` is absent, blank or the chat's id;
// else the connected space it names (trimmed), or not_found "No connected space with
// this id".
[[nodiscard]] std::expected<std::string, ToolOutcome> resolve_tool_space(const std::vector<std::string>& connected,
                                                                       std::string_view chat_space,
                                                                       const std::optional<std::string>& requested);

// Blocking: the reach graph. The spaces `space` reads files of, nearest first.
[[nodiscard]] Result<std::vector<std::string>> connected_spaces_of(const AppState& state,
                                                                   std::string_view organisation_id,
                                                                   std::string_view space);

// How a reply's links find files: through the agent's loader, for `principal`, with
// the chat's space as the space the turn acts for. `state` and `principal` must
// outlive the reach.
[[nodiscard]] FileReach agent_file_reach(const AppState& state, const Principal& principal,
                                         const std::optional<std::string>& chat_space);

// Registers the tools of the family this program runs.
void register_file_tools(ToolDispatcher& dispatcher);

}  // namespace rux::tools
