// The pieces every file tool answers with: a file's `version` and `link` keys, the path
// of an entry from the top of its space, the success outcome with its keys in byte
// order, the acting space stamped on the outcome's file references, and the few views
// the tools share (the name of a scan state, a page of versions, the path of a search
// hit, what a flow step's file scope hides).
//
// A file link is "rux-file:" and the file's id, with "@" and the version number when
// the reference has one: the form by which a reply points at a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/object.hpp>

#include "core/agent/tools/dispatch.hpp"
#include "core/agent/tools/tool_outcome.hpp"
#include "records/enums.hpp"
#include "records/file_records.hpp"

namespace rux::tools {

// "rux-file:<id>" or "rux-file:<id>@<version>".
[[nodiscard]] std::string file_link(const FileRef& ref);

// Inserts `version` (the number, or null) and `link`.
void add_file_link_keys(boost::json::object& out, const FileRef& ref);

// A success: `content` is the value's compact JSON with keys in byte order.
[[nodiscard]] ToolOutcome tool_outcome_from_json(const boost::json::value& value, std::string summary);

// When the acting space is not the conversation's (bytes compared), every file reference
// of the outcome names the acting space.
void stamp_space_on_file_refs(std::string_view chat_space, std::string_view acting_space, ToolOutcome& outcome);

// "/" and the names of `folders` (from the top down, the top folder "root" left out),
// each followed by "/", then `name`. With an empty name the trailing "/" stays.
struct PathFolder {
  std::string_view id;
  std::string_view name;
};
[[nodiscard]] std::string entry_path(const std::vector<PathFolder>& folders, std::string_view name);

// A search hit's path from its label (the space's name, then the folders above it,
// joined by " / ") and its title: the space's name and empty pieces dropped, "/" before
// each piece.
[[nodiscard]] std::string hit_path(const std::optional<std::string>& label, std::string_view title);

// "clean", "infected", "failed", and "scanning" for any other state.
[[nodiscard]] std::string_view scan_status_name(ScanStatus status);

// The newest `page_size` of `versions` (newest first), and when some were cut the
// decimal number of the last one kept.
struct VersionPage {
  std::vector<FileVersionRecord> versions;
  std::optional<std::string> next_cursor;
};
[[nodiscard]] VersionPage page_file_versions(std::vector<FileVersionRecord> versions, std::size_t page_size);

// Whether a flow step's file scope lets the turn see file `id` (always outside a step,
// and in a step that gives every file).
[[nodiscard]] bool file_in_scope(const ToolContext& context, std::string_view id);

}  // namespace rux::tools
