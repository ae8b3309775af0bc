// reply_file_links: the space files that a reply's text links with `rux-file:` links,
// as the reply's `file_links`. A link counts when the reply's own tool calls or the
// conversation's earlier messages name the file, or when the file is found in the
// conversation's space or in a space that it reaches for reading files. Links that name
// nothing stay in the text and get no reference.
//
// Finding a file in a space is the files subsystem's (what the principal may reach,
// trashed files, connected drives); it comes in through FileReach. Without it only the
// files the conversation's tool calls named resolve.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"
#include "records/chat_message.hpp"
#include "records/conversation_records.hpp"

namespace rux {
struct AppState;
}

namespace rux::tools {

inline constexpr std::string_view kFileLinkPrefix = "rux-file:";
inline constexpr std::size_t kMaxLinkedFiles = 20;

// How a turn looks files up beyond what its conversation already named. Each lookup acts
// for the turn's principal; either function may be empty (nothing found).
struct FileReach {
  // The spaces `space` reaches for reading files, in order (the space itself not among them).
  std::function<Result<std::vector<std::string>>(std::string_view space)> connected_spaces;
  // The file `file_id` of `space` (its id, name and path), or none.
  std::function<Result<std::optional<FileRef>>(std::string_view space, std::string_view file_id)> load_entry;
};

// The files of the tool-call parts, first reference of an id kept, added to `known`.
void collect_file_links(const std::vector<ChatPart>& parts, std::vector<FileRef>& known);

// Blocking: may read the conversation's messages and look files up through `reach`.
// Every failure counts as "not found" for the links it concerns.
[[nodiscard]] std::vector<FileRef> reply_file_links(const AppState& state, const std::vector<ChatPart>& reply_parts,
                                                    const ConversationRecord& conversation, const FileReach& reach);

}  // namespace rux::tools
