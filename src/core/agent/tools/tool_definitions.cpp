#include "core/agent/tools/tool_definitions.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <utility>

#include "core/agent/model/model_request.hpp"

namespace rux::tools {

namespace {

using boost::json::array;
using boost::json::object;
using boost::json::value;

object plain(std::string_view type) { return object{{"type", type}}; }
object plain(std::string_view type, std::string_view description) {
  return object{{"type", type}, {"description", description}};
}
object enumerated(std::initializer_list<std::string_view> words) {
  array list;
  for (const std::string_view w : words) list.emplace_back(w);
  return object{{"type", "string"}, {"enum", std::move(list)}};
}
object list_of_texts() { return object{{"type", "array"}, {"items", string_schema()}}; }
object nullable(std::string_view type, std::string_view description) {
  return nullable_schema(plain(type), description);
}

// Properties in the order their Part gives them.
object properties(std::initializer_list<std::pair<std::string_view, object>> list) {
  object out;
  for (const auto& [name, schema] : list) out[name] = schema;
  return out;
}

constexpr std::string_view kConnectedSpace =
    "A connected space's id from <rux_connected_workspaces>; null for this chat's space.";

array record_tools() {
  array out;
  out.push_back(tool_definition(
      "list_collections",
      "List this space's collections (tasks first): each one's name, label, fields with their types, which fields "
      "are indexed, and the boards over it.",
      object{}));
  out.push_back(tool_definition(
      "query_records",
      "Find records of a collection. Returns compact rows: the id, revision, title and indexed fields; more is true "
      "when others remain.",
      properties({
          {"collection", plain("string", "The collection's name, such as tasks.")},
          {"filter", nullable("string",
                              "A JSON object {\"all\": [...]} of conditions on indexed fields, each {\"field\", "
                              "\"op\", \"value\"} or {\"any\": [...]}; op is eq, ne, gt, gte, lt, lte, contains, in, "
                              "is_empty or not_empty. null for every record.")},
          {"sort", nullable("string",
                            "A JSON list of up to 2 {\"field\", \"dir\": \"asc\" | \"desc\"} on indexed fields; null "
                            "for oldest first.")},
          {"title_starts_with", nullable("string", "Only records whose title starts with this, ignoring case.")},
          {"limit", nullable("integer", "1 to 100; 50 when null.")},
          {"cursor", nullable("string", "The cursor a previous call returned, with the same filter and sort.")},
      })));
  out.push_back(tool_definition("get_record", "One record with every field, its links and its comments.",
                                properties({{"collection", plain("string")}, {"record_id", plain("string")}})));
  out.push_back(tool_definition(
      "create_record",
      "Create a record, checked against the collection's fields. With a board, it lands in the board's column where "
      "the board puts new cards.",
      properties({
          {"collection", plain("string")},
          {"fields", plain("string",
                           "A JSON object of values by field key, as list_collections describes them; a person is "
                           "{\"user_id\": ...}.")},
          {"board", nullable("string", "A board over the collection, by title or file id; null for none.")},
          {"column", nullable("string", "With a board: its column's name; null for its first.")},
      })));
  out.push_back(tool_definition(
      "update_record", "Change a record's fields, add a comment, or both.",
      properties({
          {"collection", plain("string")},
          {"record_id", plain("string")},
          {"fields", nullable("string",
                              "A JSON object of the values to change by field key; null clears a field. null changes "
                              "no field.")},
          {"comment", nullable("string", "Markdown to add as a comment; null for none.")},
          {"revision", nullable("integer",
                                "The revision you last read: the change is refused if the record changed since. null "
                                "to change it as it is now.")},
      })));
  out.push_back(tool_definition(
      "move_record",
      "Move a record's card on a board: into a column, which sets the field the board groups by, and after or before "
      "another card of it. Flows watching the board start as they would for the person's own move.",
      properties({
          {"collection", plain("string")},
          {"record_id", plain("string")},
          {"board", plain("string", "The board, by title or file id.")},
          {"column", plain("string", "The column's name.")},
          {"after", nullable("string", "The id of the card it goes below; null with before null puts it at the bottom.")},
          {"before", nullable("string", "The id of the card it goes above.")},
      })));
  return out;
}

std::vector<FileToolEntry> file_tools() {
  std::vector<FileToolEntry> out;
  const auto add = [&](std::string_view name, std::string_view description, const object& props) {
    out.push_back(FileToolEntry{std::string(name), tool_definition(name, description, props)});
  };
  add("list_files",
      "List the folders and files in a folder of this chat's space, or of a connected one, folders first, by name. "
      "Returns at most 100 entries and a next_cursor when there are more.",
      properties({
          {"folder_id", nullable("string", "A folder id from an earlier result; null for the top of the space.")},
          {"cursor", nullable("string", "next_cursor from a previous call.")},
          {"workspace_id", nullable("string", kConnectedSpace)},
      }));
  add("search_files",
      "Find files and folders in this chat's space, and the connected ones it reads, whose name, or a word in it, "
      "starts with the query. Returns at most 50 matches with their paths.",
      properties({
          {"query", plain("string", "1-100 characters.")},
          {"workspace_id", nullable("string", kConnectedSpace)},
      }));
  add("search_workspace",
      "Search this chat's space, and the connected ones it reads, by meaning-bearing words: file names, the text "
      "inside files (text, PDF, Word, PowerPoint, Excel) and what was said in the space's shared conversations. Typos "
      "are forgiven; \"quoted words\" match a phrase and -word excludes one. Returns at most 20 results, best first, "
      "each with a snippet.",
      properties({
          {"query", plain("string", "1-200 characters.")},
          {"kind", nullable_schema(enumerated({"files", "conversations"}),
                                   "Only files or only conversations; null for both.")},
          {"workspace_id", nullable("string",
                                    "Only this connected space's files; null for this chat's space and every "
                                    "connected one it reads.")},
      }));
  add("get_file_info",
      "Details of one file: name, path, size, type, versions, malware scan status, author and times.",
      properties({{"file_id", plain("string")}, {"workspace_id", nullable("string", kConnectedSpace)}}));
  add("check_file",
      "Check a flow file (*.rux-flow.yaml, or *.rux-workflow.yaml as earlier flows are named), a dashboard "
      "(*.rux-dashboard.yaml), a collection (*.rux-collection.yaml) or board (*.rux-board.yaml), the space's "
      "connections.rux.yaml or a space app manifest (*.rux-app.toml) the way Rux does, without saving anything: a "
      "saved file by id, or draft text. Returns each problem with its line, a hint and the product help section that "
      "describes that part of the format. Saving one of these files reports the same problems.",
      properties({
          {"file_id", nullable("string", "A saved file, checked at its readable version; null to check content instead.")},
          {"content", nullable("string", "Draft text to check; null to check file_id.")},
          {"kind", nullable_schema(enumerated({"workflow", "connections", "app_manifest", "dashboard", "collection",
                                               "board"}),
                                   "What the file is (workflow means a flow file); null to tell from path or the "
                                   "file's name.")},
          {"path", nullable("string",
                            "Where the draft would be saved, such as Finance/intake.rux-flow.yaml or "
                            "kanban/kanban.rux-app.toml; null if kind is given.")},
      }));
  add("read_file",
      "Read the text of a file: text, CSV, Markdown, JSON and code as they are; PDF, Word, PowerPoint (slides and "
      "speaker notes) and Excel (sheet values and formulas) as their extracted text. Returns up to max_chars "
      "characters from offset, whether it was truncated and the next offset. Other binary files can't be read.",
      properties({
          {"file_id", plain("string")},
          {"offset", nullable("integer", "Character offset to start at; null for the start.")},
          {"max_chars", nullable("integer", "At most 50000; null for 20000.")},
          {"workspace_id", nullable("string", kConnectedSpace)},
      }));
  return out;
}

array ask_tools() {
  array out;
  out.push_back(tool_definition(
      "ask_person",
      "Ask a member of this space a question for the person you act for. It goes into this conversation when they "
      "can read it; otherwise the person you act for confirms it first and it opens a new conversation with them, "
      "you and the person asked. Ask only when you can't go on without a person's answer.",
      properties({
          {"person", plain("string", "The person's participant key, user:<id>, as the conversation or a mention names them.")},
          {"question", plain("string",
                             "One clear question, 1-2000 characters, that makes sense without this conversation's "
                             "history.")},
          {"options", nullable_schema(list_of_texts(), "Up to 6 short answers to choose from; null for a free-text answer.")},
          {"wait", plain("boolean", "true ends this turn until the answer arrives; you then continue with it.")},
          {"expires_in_hours", nullable("integer", "Hours until the ask expires; null for 72.")},
          {"fail_on_expiry", nullable("boolean", "true stops instead of continuing without an answer when it expires.")},
      })));
  out.push_back(tool_definition(
      "request_approval",
      "Bring changes that wait for confirmation (deletes, overwrites of someone else's newer version) to the person "
      "who may confirm them, ask for one of this space's own apps (a *.rux-app.toml manifest and its files) you wrote "
      "or edited to be approved, so it can run, or ask for a flow file you wrote or edited to be activated. You can "
      "never confirm, approve or activate them yourself.",
      properties({
          {"change_set_id", nullable("string",
                                     "The pending change set; null for this conversation's latest. Ignored with "
                                     "app_id or flow.")},
          {"app_id", nullable("string", "One of this space's own apps whose current files a person approves; null otherwise.")},
          {"flow", nullable("string",
                            "A flow file of this space, by its space path as index.tsv lists it (not its /workspace "
                            "path) or its file id, whose saved version a person activates; it must pass check_file. "
                            "Null otherwise.")},
          {"summary", plain("string", "What the changes do and why, 1-2000 characters.")},
          {"wait", plain("boolean", "true ends this turn until they decide; you then continue with the decision.")},
      })));
  out.push_back(tool_definition(
      "post_result",
      "Report a result into another conversation of this space, or as a new thread in one of its channels. When its "
      "readers can't all read this conversation, the person you act for confirms the exact post first.",
      properties({
          {"conversation_id", nullable("string", "The conversation to post into; null when posting into a channel.")},
          {"channel_id", nullable("string", "The channel to start a thread in; null when posting into a conversation.")},
          {"text", plain("string", "The result, 1-8000 characters of Markdown.")},
          {"file_ids", nullable_schema(list_of_texts(), "Up to 10 space files to link.")},
      })));
  return out;
}

array help_tools() {
  array out;
  out.push_back(tool_definition(
      "search_rux_help",
      "Search Rux's own documentation: how Rux works and how to do something in it. Returns up to five sections with "
      "their page, section, availability in this installation and a snippet. An empty query returns the list of all "
      "pages.",
      properties({{"query", plain("string",
                                  "The question or its key words, in any language; empty for the list of pages.")}})));
  out.push_back(tool_definition(
      "read_rux_help",
      "Read a page of Rux's documentation in the language of the person's interface: one section with the page's "
      "introduction, or the page from its start with the list of its remaining sections.",
      properties({
          {"page", plain("string", "A page id from search_rux_help.")},
          {"section", plain("string", "A section from search_rux_help; empty for the page from its start.")},
      })));
  return out;
}

}  // namespace

value sort_object_keys(const value& v) {
  if (v.is_array()) {
    array out;
    for (const value& item : v.as_array()) out.push_back(sort_object_keys(item));
    return out;
  }
  if (!v.is_object()) return v;
  std::vector<std::pair<std::string_view, const value*>> members;
  for (const auto& member : v.as_object()) members.emplace_back(member.key(), &member.value());
  std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  object out;
  for (const auto& [key, item] : members) out[key] = sort_object_keys(*item);
  return out;
}

object tool_definition(std::string_view name, std::string_view description, const object& props) {
  array required;
  std::vector<std::string_view> names;
  for (const auto& member : props) names.push_back(member.key());
  std::sort(names.begin(), names.end());
  for (const std::string_view n : names) required.emplace_back(n);
  object schema{{"type", "object"},
                {"properties", props},
                {"required", std::move(required)},
                {"additionalProperties", false}};
  object definition{{"name", name},
                    {"description", description},
                    {"strict", true},
                    {"eager_input_streaming", true},
                    {"input_schema", std::move(schema)}};
  return sort_object_keys(definition).as_object();
}

object string_schema() { return object{{"type", "string"}}; }

object nullable_schema(object inner, std::string_view description) {
  inner.erase("description");
  return object{{"anyOf", array{std::move(inner), object{{"type", "null"}}}}, {"description", description}};
}

const array& record_tool_definitions() {
  static const array value = record_tools();
  return value;
}

const std::vector<FileToolEntry>& file_tool_entries() {
  static const std::vector<FileToolEntry> value = file_tools();
  return value;
}

const array& file_tool_definitions() {
  static const array value = [] {
    array out;
    for (const FileToolEntry& entry : file_tool_entries()) out.push_back(entry.definition);
    return out;
  }();
  return value;
}

const object& web_fetch_definition() {
  static const object value = tool_definition(
      "web_fetch",
      "Read a web page: its main content as Markdown, with its title and its final URL after redirects. Long pages "
      "are cut off. Only public http and https addresses that appear in this conversation: in a message, a file, a "
      "search result or a page already read.",
      properties({{"url", plain("string", "The page's address, such as a URL web_search returned.")}}));
  return value;
}

const object& web_search_definition() {
  static const object value = tool_definition(
      "web_search",
      "Search the web. Returns each result's title, URL, snippet and, when known, its date. Read a result with "
      "web_fetch before relying on more than its snippet.",
      properties({
          {"query", plain("string",
                          "What to search for, as you would type it into a search engine; site: and quotes work.")},
          {"count", plain("integer",
                          "How many results, from 1 to 20; 10 suits most questions. Some search providers answer at "
                          "most 10.")},
          {"freshness", nullable_schema(enumerated({"day", "week", "month", "year"}),
                                        "Only pages from the last day, week, month or year; null for any age.")},
      }));
  return value;
}

const array& ask_tool_definitions() {
  static const array value = ask_tools();
  return value;
}

const array& help_tool_definitions() {
  static const array value = help_tools();
  return value;
}

const object& read_skill_definition() {
  static const object value = tool_definition(
      "read_skill",
      "Read a skill of the <rux_skills> block: its Markdown and the list of its supporting files, or one of those "
      "files.",
      properties({
          {"skill", plain("string", "A skill id from <rux_skills>.")},
          {"file", plain("string", "A supporting file the skill lists, exactly as listed; empty for the skill itself.")},
          {"offset", plain("integer", "The character to start from: 0, or the next_offset of the previous page.")},
      }));
  return value;
}

ToolDefinitionLists catalogue_tool_lists() {
  ToolDefinitionLists lists;
  lists.file_tools = file_tool_definitions();
  lists.code_run_tools = file_tool_definitions();
  lists.sandbox_tools = file_tool_definitions();
  for (const array* family : {&ask_tool_definitions(), &record_tool_definitions(), &help_tool_definitions()})
    for (const value& definition : *family) lists.optional_tools.push_back(definition);
  lists.optional_tools.push_back(web_search_definition());
  lists.optional_tools.push_back(web_fetch_definition());
  return lists;
}

bool is_address_source_tool(std::string_view name) {
  static constexpr std::array<std::string_view, 15> kSources{
      "Read",       "Grep",          "Glob",          "web_fetch",       "read_file",
      "web_search", "list_files",    "read_skill",    "get_record",      "search_files",
      "read_rux_help", "query_records", "search_rux_help", "search_workspace", "list_collections"};
  return std::find(kSources.begin(), kSources.end(), name) != kSources.end();
}

}  // namespace rux::tools
