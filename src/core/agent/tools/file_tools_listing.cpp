// list_files and search_files: a folder of a space a page at a time, and files and
// folders found by name: through the search index when there is one, else by the start
// of a word of their names in the store. Both answer entries with their path from the
// top of the space, and each file with its `version` and `link`.
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "base/time_text.hpp"
#include "base/unicode_text.hpp"
#include "core/agent/tools/file_tool_inputs.hpp"
#include "core/agent/tools/file_tool_views.hpp"
#include "core/agent/tools/file_tools.hpp"
#include "core/agent/tools/file_tools_internal.hpp"
#include "core/app_state.hpp"
#include "core/domain/files/entry_list.hpp"
#include "core/domain/files/entry_search.hpp"
#include "core/domain/search/service.hpp"
#include "core/identity/principal.hpp"
#include "core/store/content_store.hpp"

namespace rux::tools {

namespace {

boost::json::value optional_json(const auto& value) {
  if (value) return boost::json::value(*value);
  return nullptr;
}

// The keys a listed entry and a name match share; a file also gets its version and
// link, and its reference joins `files`.
struct EntryJson {
  boost::json::object object;
  std::optional<FileRef> ref;
};

Result<EntryJson> entry_json(const AppState& state, std::string_view organisation_id, std::string_view space,
                             const EntryListItem& item, const std::string& path) {
  EntryJson out;
  const bool file = item.kind == EntryKind::File;
  out.object["id"] = item.id;
  out.object["kind"] = file ? "file" : "folder";
  out.object["name"] = item.name;
  out.object["size_bytes"] = optional_json(item.size_bytes);
  out.object["content_type"] = optional_json(item.content_type);
  if (file) {
    auto version = listed_served_version(state, organisation_id, space, item);
    if (!version) return std::unexpected(std::move(version.error()));
    FileRef ref{item.id, *version, item.name, path, std::nullopt};
    add_file_link_keys(out.object, ref);
    out.ref = std::move(ref);
  }
  return out;
}

}  // namespace

Result<std::optional<std::int64_t>> listed_served_version(const AppState& state, std::string_view organisation_id,
                                                          std::string_view space, const EntryListItem& item) {
  if (!item.available.value_or(false)) return std::optional<std::int64_t>();
  if (item.scan_status == ScanStatus::Clean && item.current_version)
    return std::optional<std::int64_t>(*item.current_version);
  // The newest version is still being scanned (or failed it): an older one is served.
  auto file = state.stores.content->get_file(organisation_id, space, item.id);
  if (!file) return std::unexpected(store::store_error_to_app_error(std::move(file.error())));
  if (!*file || !(*file)->served_version) return std::optional<std::int64_t>();
  return std::optional<std::int64_t>(*(*file)->served_version);
}

ToolOutcome run_list_files(const FileToolCall& call) {
  auto input = read_list_files_input(call.input);
  if (!input) return std::move(input.error());
  auto space = resolve_tool_space(call.context.connected_spaces, call.chat_space, input->workspace_id);
  if (!space) return std::move(space.error());
  ViaSpaceScopeGuard via(via_chat_space(call.chat_space, *space));

  const AppState& state = *call.context.state;
  const std::string& organisation_id = call.context.principal->organisation_id();
  ListFolderRequest request;
  if (input->folder_id && !trim_white_space(*input->folder_id).empty()) request.folder_id = *input->folder_id;
  if (input->cursor && !input->cursor->empty()) request.cursor = *input->cursor;
  request.limit = static_cast<std::uint32_t>(kListFilesPage);
  auto page = files_list_folder(state, *call.context.principal, organisation_id, *space, request);
  if (!page) return tool_error_text(std::move(page.error()));

  const std::vector<PathFolder> folders = path_folders(page->path);
  std::string folder_path = entry_path(folders, "");
  while (!folder_path.empty() && folder_path.back() == '/') folder_path.pop_back();

  ToolOutcome refs;
  boost::json::array entries;
  for (const EntryListItem& item : page->items) {
    const bool file = item.kind == EntryKind::File;
    if (file && !file_in_scope(call.context, item.id)) continue;
    auto entry = entry_json(state, organisation_id, *space, item, entry_path(folders, item.name));
    if (!entry) return tool_error_text(std::move(entry.error()));
    entry->object["updated_at"] = format_rfc3339(item.updated_at);
    entry->object["available"] = file ? item.available.value_or(false) : true;
    if (entry->ref) refs.files.push_back(std::move(*entry->ref));
    entries.push_back(std::move(entry->object));
  }

  const std::size_t count = entries.size();
  boost::json::object content;
  content["path"] = folder_path;
  content["entries"] = std::move(entries);
  content["next_cursor"] = optional_json(page->next_cursor);
  ToolOutcome out = tool_outcome_from_json(content, "Listed " + std::to_string(count) + " entries");
  out.files = std::move(refs.files);
  stamp_space_on_file_refs(call.chat_space, *space, out);
  return out;
}

namespace {

// The index's file and folder hits as matches, best first.
ToolOutcome index_matches(const FileToolCall& call, const std::vector<fulltext::SearchResult>& hits) {
  ToolOutcome refs;
  boost::json::array matches;
  for (const fulltext::SearchResult& hit : hits) {
    const bool file = hit.kind == index::DocumentKind::File;
    if (file && !file_in_scope(call.context, hit.id)) continue;
    boost::json::object match;
    match["id"] = hit.id;
    match["kind"] = file ? "file" : "folder";
    match["name"] = hit.title;
    match["path"] = hit_path(hit.path, hit.title);
    if (hit.workspace_id != call.chat_space) match["workspace_id"] = hit.workspace_id;
    if (file) {
      FileRef ref = search_hit_file_ref(hit, call.chat_space);
      add_file_link_keys(match, ref);
      refs.files.push_back(std::move(ref));
    }
    matches.push_back(std::move(match));
  }
  const std::size_t count = matches.size();
  boost::json::object content;
  content["matches"] = std::move(matches);
  ToolOutcome out = tool_outcome_from_json(content, "Found " + std::to_string(count) + " match(es)");
  out.files = std::move(refs.files);
  return out;
}

}  // namespace

ToolOutcome run_search_files(const FileToolCall& call) {
  auto input = read_search_files_input(call.input);
  if (!input) return std::move(input.error());
  std::optional<std::string> named_space;
  if (input->workspace_id) {
    auto named = resolve_tool_space(call.context.connected_spaces, call.chat_space, input->workspace_id);
    if (!named) return std::move(named.error());
    named_space = std::move(*named);
  }

  fulltext::SearchQuery query;
  query.q = input->query;
  query.kinds = "file,folder";
  query.limit = static_cast<std::uint32_t>(kNameSearchMatches);
  auto indexed = search_for_agent(call, named_space, std::move(query));
  if (indexed) return index_matches(call, indexed->items);
  // Only a missing index falls back: an index that fails otherwise is reported.
  if (indexed.error().code != "search_unavailable") return tool_error_text(std::move(indexed.error()));

  // Names are searched in the store, in the one acting space and not its connected ones.
  const std::string space = named_space.value_or(std::string(call.chat_space));
  ViaSpaceScopeGuard via(via_chat_space(call.chat_space, space));

  const AppState& state = *call.context.state;
  const std::string& organisation_id = call.context.principal->organisation_id();
  auto found = files_search_entries(state, *call.context.principal, organisation_id, space, input->query,
                                    store::PageRequest{std::nullopt, static_cast<std::uint32_t>(kNameSearchMatches)});
  if (!found) return tool_error_text(std::move(found.error()));

  ToolOutcome refs;
  boost::json::array matches;
  for (const EntryListItem& item : found->items) {
    if (item.kind == EntryKind::File && !file_in_scope(call.context, item.id)) continue;
    // The item's path runs from the space's top level down to its parent.
    const std::string path = entry_path(path_folders(item.path.value_or(std::vector<PathSegment>{})), item.name);
    auto entry = entry_json(state, organisation_id, space, item, path);
    if (!entry) return tool_error_text(std::move(entry.error()));
    entry->object["path"] = path;
    if (entry->ref) refs.files.push_back(std::move(*entry->ref));
    matches.push_back(std::move(entry->object));
  }

  const std::size_t count = matches.size();
  boost::json::object content;
  content["matches"] = std::move(matches);
  ToolOutcome out = tool_outcome_from_json(content, "Found " + std::to_string(count) + " match(es)");
  out.files = std::move(refs.files);
  stamp_space_on_file_refs(call.chat_space, space, out);
  return out;
}

}  // namespace rux::tools
