// What the file tools share inside the family: each tool's runner, called by
// run_file_tool once the frame admitted the call, with the chat's space.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

#include "base/app_error.hpp"
#include "core/agent/tools/dispatch.hpp"
#include "core/agent/tools/file_tool_views.hpp"
#include "core/domain/files/entry_views.hpp"
#include "core/domain/reach/via_space_scope.hpp"
#include "core/domain/search/service.hpp"

namespace rux::tools {

struct FileToolCall {
  const ToolContext& context;
  const boost::json::value& input;
  std::string_view chat_space;
};

[[nodiscard]] ToolOutcome run_list_files(const FileToolCall& call);
[[nodiscard]] ToolOutcome run_search_files(const FileToolCall& call);
[[nodiscard]] ToolOutcome run_search_workspace(const FileToolCall& call);
[[nodiscard]] ToolOutcome run_get_file_info(const FileToolCall& call);
[[nodiscard]] ToolOutcome run_read_file(const FileToolCall& call);

// The assistant's search over the index: the chat's space and the spaces it reads, or
// `space` alone when the call named one. Conversations must be shared beyond their
// participants. Without an index it fails with `search_unavailable`.
[[nodiscard]] Result<fulltext::SearchResults> search_for_agent(const FileToolCall& call,
                                                               const std::optional<std::string>& space,
                                                               fulltext::SearchQuery query);

// A file hit's reference; it names the hit's space when that is not the chat's.
[[nodiscard]] FileRef search_hit_file_ref(const fulltext::SearchResult& hit, std::string_view chat_space);

// Acting in a connected space, the turn acts for the chat's space: what that space
// reaches decides, not the person's own roles there.
[[nodiscard]] std::optional<ViaSpaceScope> via_chat_space(std::string_view chat_space, std::string_view acting_space);

// An entry's path segments (the top level first) as the folders of entry_path.
[[nodiscard]] std::vector<PathFolder> path_folders(const std::vector<PathSegment>& segments);

// The served version of a listed file: none when no version passed the scan. One file
// read only when a newer version is still being scanned.
[[nodiscard]] Result<std::optional<std::int64_t>> listed_served_version(const AppState& state,
                                                                        std::string_view organisation_id,
                                                                        std::string_view space,
                                                                        const EntryListItem& item);

}  // namespace rux::tools
