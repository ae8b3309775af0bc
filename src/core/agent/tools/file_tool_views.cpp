#include "core/agent/tools/file_tool_views.hpp"

#include "base/json_writer.hpp"

namespace rux::tools {

std::string file_link(const FileRef& ref) {
  std::string link = "rux-file:" + ref.file_id;
  if (ref.version) link += "@" + std::to_string(*ref.version);
  return link;
}

void add_file_link_keys(boost::json::object& out, const FileRef& ref) {
  if (ref.version) out["version"] = *ref.version;
  else out["version"] = nullptr;
  out["link"] = file_link(ref);
}

ToolOutcome tool_outcome_from_json(const boost::json::value& value, std::string summary) {
  ToolOutcome out;
  out.content = to_json_text(value, KeyOrder::Sorted);
  out.summary = std::move(summary);
  return out;
}

void stamp_space_on_file_refs(std::string_view chat_space, std::string_view acting_space, ToolOutcome& outcome) {
  if (chat_space == acting_space) return;
  for (FileRef& ref : outcome.files) ref.workspace_id = std::string(acting_space);
}

std::string entry_path(const std::vector<PathFolder>& folders, std::string_view name) {
  std::string path = "/";
  for (const PathFolder& folder : folders) {
    if (folder.id == "root") continue;
    path += folder.name;
    path += '/';
  }
  path += name;
  return path;
}

std::string hit_path(const std::optional<std::string>& label, std::string_view title) {
  constexpr std::string_view kSeparator = " / ";
  std::string path;
  if (label) {
    std::string_view rest = *label;
    bool first = true;  // the space's name, whatever it holds
    while (true) {
      const std::size_t at = rest.find(kSeparator);
      const std::string_view piece = rest.substr(0, at);
      if (!first && !piece.empty()) {
        path += '/';
        path += piece;
      }
      first = false;
      if (at == std::string_view::npos) break;
      rest.remove_prefix(at + kSeparator.size());
    }
  }
  path += '/';
  path += title;
  return path;
}

std::string_view scan_status_name(ScanStatus status) {
  switch (status) {
    case ScanStatus::Clean:
      return "clean";
    case ScanStatus::Infected:
      return "infected";
    case ScanStatus::Failed:
      return "failed";
    case ScanStatus::Scanning:
      break;
  }
  return "scanning";
}

VersionPage page_file_versions(std::vector<FileVersionRecord> versions, std::size_t page_size) {
  VersionPage page;
  if (versions.size() > page_size) {
    versions.resize(page_size);
    if (!versions.empty()) page.next_cursor = std::to_string(versions.back().version);
  }
  page.versions = std::move(versions);
  return page;
}

bool file_in_scope(const ToolContext& context, std::string_view id) {
  if (!context.step_scope || !context.step_scope->file_ids) return true;
  return context.step_scope->file_ids->contains(id);
}

}  // namespace rux::tools
