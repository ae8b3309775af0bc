#include "core/agent/tools/file_tools.hpp"

#include <algorithm>
#include <array>
#include <map>

#include <boost/json/object.hpp>

#include "base/time_text.hpp"
#include "base/unicode_text.hpp"
#include "core/agent/tools/file_read.hpp"
#include "core/agent/tools/file_tool_inputs.hpp"
#include "core/agent/tools/file_tool_views.hpp"
#include "core/agent/tools/file_tools_internal.hpp"
#include "core/agent/tools/tool_definitions.hpp"
#include "core/app_state.hpp"
#include "core/domain/files/connector_entry.hpp"
#include "core/domain/reach/reach_graph.hpp"
#include "core/domain/reach/via_space_scope.hpp"
#include "core/domain/search/service.hpp"
#include "core/identity/principal.hpp"
#include "core/store/content_store.hpp"
#include "core/store/user_store.hpp"

namespace rux::tools {

namespace {

bool listed(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool in_file_family(std::string_view name) {
  const auto& entries = file_tool_entries();
  return std::any_of(entries.begin(), entries.end(), [&](const FileToolEntry& e) { return e.name == name; });
}

ToolOutcome outside_scope() { return tool_error_text(AppError::not_found("file")); }

// The submitted result goes to the flow step that waits for it. No turn runs as a flow
// step yet, so no turn has a step scope, and the check of a result against its schema
// comes with them: until then every call is refused as a tool the turn lacks.
ToolOutcome run_submit_result(const ToolContext& context) {
  (void)context;
  return unknown_tool(kSubmitResultToolName);
}

}  // namespace

std::optional<ViaSpaceScope> via_chat_space(std::string_view chat_space, std::string_view acting_space) {
  if (chat_space == acting_space) return std::nullopt;
  return ViaSpaceScope{std::string(chat_space)};
}

std::vector<PathFolder> path_folders(const std::vector<PathSegment>& segments) {
  std::vector<PathFolder> folders;
  folders.reserve(segments.size());
  for (const PathSegment& s : segments) folders.push_back(PathFolder{s.id, s.name});
  return folders;
}

std::expected<std::string, ToolOutcome> resolve_tool_space(const std::vector<std::string>& connected,
                                                         std::string_view chat_space,
                                                         const std::optional<std::string>& requested) {
  if (!requested) return std::string(chat_space);
  const std::string_view id = trim_white_space(*requested);
  if (id.empty() || id == chat_space) return std::string(chat_space);
  if (listed(connected, id)) return std::string(id);
  return std::unexpected(tool_error_message("not_found", "No connected space with this id"));
}

Result<std::vector<std::string>> connected_spaces_of(const AppState& state, std::string_view organisation_id,
                                                     std::string_view space) {
  auto graph = load_reach_graph(state, organisation_id);
  if (!graph) return std::unexpected(std::move(graph.error()));
  std::vector<std::string> spaces;
  for (const auto& [id, entry] : reach_list(**graph, space))
    if (entry.read) spaces.push_back(id);
  return spaces;
}

ToolOutcome run_file_tool(std::string_view name, const boost::json::value& input, const ToolContext& context) {
  if (name == kSubmitResultToolName) return run_submit_result(context);
  if (context.allowed_tools && !listed(*context.allowed_tools, name)) {
    // An agent that may run code or shell commands may always check files, except in
    // a flow step.
    const auto& allowed = *context.allowed_tools;
    const bool checks = name == "check_file" && !context.step_scope &&
                        (listed(allowed, "check_file") || listed(allowed, "run_code") || listed(allowed, "bash"));
    if (!checks) return unknown_tool(name);
  }
  if (!in_file_family(name)) return unknown_tool(name);
  if (!context.workspace_id) return tool_error_message("not_found", "This chat has no space");
  const FileToolCall call{context, input, *context.workspace_id};
  if (name == "list_files") return run_list_files(call);
  if (name == "search_files") return run_search_files(call);
  if (name == "search_workspace") return run_search_workspace(call);
  if (name == "get_file_info") return run_get_file_info(call);
  if (name == "read_file") return run_read_file(call);
  return unknown_tool(name);  // check_file comes with the file checks
}

ToolOutcome run_read_file(const FileToolCall& call) {
  auto input = read_read_file_input(call.input);
  if (!input) return std::move(input.error());
  if (!file_in_scope(call.context, input->file_id)) return outside_scope();
  auto space = resolve_tool_space(call.context.connected_spaces, call.chat_space, input->workspace_id);
  if (!space) return std::move(space.error());
  ViaSpaceScopeGuard via(via_chat_space(call.chat_space, *space));
  ToolOutcome out = read_file_for_agent(call.context, *space, *input);
  if (!out.is_error) stamp_space_on_file_refs(call.chat_space, *space, out);
  return out;
}

ToolOutcome run_get_file_info(const FileToolCall& call) {
  auto input = read_file_ref_input(call.input);
  if (!input) return std::move(input.error());
  if (!file_in_scope(call.context, input->file_id)) return outside_scope();
  auto space = resolve_tool_space(call.context.connected_spaces, call.chat_space, input->workspace_id);
  if (!space) return std::move(space.error());
  ViaSpaceScopeGuard via(via_chat_space(call.chat_space, *space));

  const AppState& state = *call.context.state;
  const std::string& organisation_id = call.context.principal->organisation_id();
  auto loaded =
      load_connector_entry_in_reach(state, *call.context.principal, organisation_id, *space, input->file_id);
  if (!loaded) return tool_error_text(std::move(loaded.error()));
  const FileEntryView& file = *loaded;

  // The newest versions, one more than kept to learn whether others exist.
  auto versions = state.stores.content->list_file_versions(organisation_id, file.id, std::nullopt,
                                                           kFileInfoVersions + 1);
  if (!versions) return tool_error_text(store::store_error_to_app_error(std::move(versions.error())));
  const VersionPage page = page_file_versions(std::move(*versions), kFileInfoVersions);

  std::map<std::string, std::string, std::less<>> names;  // one read per distinct person
  boost::json::value last_author = nullptr;
  for (const FileVersionRecord& version : page.versions) {
    std::string author;
    if (version.author_kind == AuthorKind::User) {
      auto known = names.find(version.author_id);
      if (known == names.end()) {
        auto user = state.stores.users->get_user(organisation_id, version.author_id);
        if (!user) return tool_error_text(store::store_error_to_app_error(std::move(user.error())));
        known = names.emplace(version.author_id, *user ? (*user)->display_name : std::string()).first;
      }
      author = known->second;
    }
    if (version.version == file.current_version) last_author = author;
  }

  FileRef ref{file.id, file.current_version, file.name, entry_path(path_folders(file.path), file.name),
              std::nullopt};
  boost::json::object info;
  info["id"] = file.id;
  info["name"] = file.name;
  info["path"] = *ref.path;
  info["size_bytes"] = file.size_bytes;
  info["content_type"] = file.content_type;
  info["versions"] = page.versions.size();
  info["current_version"] = file.current_version;
  if (file.served_version) info["readable_version"] = *file.served_version;
  else info["readable_version"] = nullptr;
  info["scan_status"] = scan_status_name(file.scan_status);
  info["last_author"] = last_author;
  info["created_at"] = format_rfc3339(file.created_at);
  info["updated_at"] = format_rfc3339(file.updated_at);
  add_file_link_keys(info, ref);

  ToolOutcome out = tool_outcome_from_json(info, "Looked up " + file.name);
  out.files.push_back(std::move(ref));
  stamp_space_on_file_refs(call.chat_space, *space, out);
  return out;
}

namespace {

ToolOutcome search_result_outcome(const std::vector<fulltext::SearchResult>& items, const ToolContext& context,
                                  std::string_view chat_space) {
  ToolOutcome refs;
  boost::json::array results;
  for (const fulltext::SearchResult& item : items) {
    const bool file_like = item.kind == index::DocumentKind::File || item.kind == index::DocumentKind::FileContent;
    const bool conversation_like =
        item.kind == index::DocumentKind::Conversation || item.kind == index::DocumentKind::Message;
    if (file_like && !file_in_scope(context, item.id)) continue;
    if (conversation_like && context.step_scope) continue;
    boost::json::object view;
    if (conversation_like)
      view["conversation_id"] = item.conversation_id ? boost::json::value(*item.conversation_id) : boost::json::value(nullptr);
    view["id"] = item.id;
    view["kind"] = enum_text(item.kind);
    if (!conversation_like) view["path"] = hit_path(item.path, item.title);
    view["snippet"] = item.snippet ? boost::json::value(item.snippet->text) : boost::json::value(nullptr);
    view["title"] = item.title;
    view["updated_at"] = format_rfc3339(item.updated_at);
    if (item.workspace_id != chat_space) view["workspace_id"] = item.workspace_id;
    if (file_like) {
      FileRef ref = search_hit_file_ref(item, chat_space);
      add_file_link_keys(view, ref);
      refs.files.push_back(std::move(ref));
    }
    results.push_back(std::move(view));
  }
  const std::size_t count = results.size();
  boost::json::object content;
  content["results"] = std::move(results);
  ToolOutcome out = tool_outcome_from_json(content, "Found " + std::to_string(count) + " result(s)");
  out.files = std::move(refs.files);
  return out;
}

}  // namespace

FileRef search_hit_file_ref(const fulltext::SearchResult& hit, std::string_view chat_space) {
  return FileRef{hit.id,
                 hit.version ? std::optional<std::int64_t>(static_cast<std::int64_t>(*hit.version)) : std::nullopt,
                 hit.title, hit_path(hit.path, hit.title),
                 hit.workspace_id != chat_space ? std::optional<std::string>(hit.workspace_id) : std::nullopt};
}

Result<fulltext::SearchResults> search_for_agent(const FileToolCall& call, const std::optional<std::string>& space,
                                                 fulltext::SearchQuery query) {
  // The chat's space and the spaces it reads are what the assistant may search; a
  // named space narrows the search to it.
  std::vector<std::string> spaces{std::string(call.chat_space)};
  for (const std::string& connected : call.context.connected_spaces)
    if (connected != call.chat_space) spaces.push_back(connected);
  query.workspace_id = space;
  const Principal& principal = *call.context.principal;
  fulltext::SearchCaller caller{.principal = &principal, .key_scopes = std::nullopt,
                                .shared_conversations_only = true, .stop = {}};
  return fulltext::search_hits(*call.context.state, caller, principal.organisation_id(),
                               fulltext::space_readers(spaces), query, fulltext::caller_language(principal));
}

ToolOutcome run_search_workspace(const FileToolCall& call) {
  auto input = read_search_workspace_input(call.input);
  if (!input) return std::move(input.error());
  std::optional<std::string> space;
  if (input->workspace_id) {
    auto named = resolve_tool_space(call.context.connected_spaces, call.chat_space, input->workspace_id);
    if (!named) return std::move(named.error());
    space = std::move(*named);
  }
  fulltext::SearchQuery query;
  query.q = input->query;
  if (input->kind == "files") query.kinds = "file,folder,file_content";
  if (input->kind == "conversations") query.kinds = "conversation,message";
  query.limit = 20;
  auto found = search_for_agent(call, space, std::move(query));
  if (!found) return tool_error_text(std::move(found.error()));
  return search_result_outcome(found->items, call.context, call.chat_space);
}

FileReach agent_file_reach(const AppState& state, const Principal& principal,
                           const std::optional<std::string>& chat_space) {
  FileReach reach;
  const AppState* s = &state;
  const Principal* p = &principal;
  reach.connected_spaces = [s, p](std::string_view space) {
    return connected_spaces_of(*s, p->organisation_id(), space);
  };
  reach.load_entry = [s, p, chat = chat_space.value_or(std::string())](
                         std::string_view space, std::string_view file_id) -> Result<std::optional<FileRef>> {
    ViaSpaceScopeGuard via(via_chat_space(chat, space));
    auto view = load_connector_entry_in_reach(*s, *p, p->organisation_id(), space, file_id);
    if (!view) {
      if (view.error().status == 404 || view.error().status == 403) return std::optional<FileRef>();
      return std::unexpected(std::move(view.error()));
    }
    return std::optional<FileRef>(
        FileRef{view->id, std::nullopt, view->name, entry_path(path_folders(view->path), view->name), std::nullopt});
  };
  return reach;
}

void register_file_tools(ToolDispatcher& dispatcher) {
  static constexpr std::array<std::string_view, 6> kRegistered = {
      "list_files", "search_files", "search_workspace", "get_file_info", "read_file", kSubmitResultToolName};
  for (const std::string_view name : kRegistered) {
    dispatcher.register_runner(std::string(name), [name](const ToolUse& use, const ToolContext& context) {
      return RunnerAnswer{run_file_tool(name, *use.parsed, context), {}, false};
    });
  }
}

}  // namespace rux::tools
