// Every tool definition against the texts it must carry, word for word. The expected
// definition is rebuilt here from a table (tool, description, and each property's form
// and description) and compared with what the catalogue serialises: the catalogue's
// insertion order must already be the byte order of the keys, so the request shows them
// sorted.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include <boost/json/serialize.hpp>

#include "base/json_writer.hpp"
#include "core/agent/model/model_request.hpp"
#include "core/agent/tools/tool_definitions.hpp"

namespace rux::tools {
namespace {

using boost::json::array;
using boost::json::object;

struct Property {
  const char* name;
  // "s", "i", "b" plain; a trailing "?" nullable; "[s]?" a nullable list of texts;
  // "?enum:a|b" a nullable choice of words.
  std::string_view form;
  const char* description;  // nullptr: none
};

struct Definition {
  const char* name;
  const char* description;
  std::vector<Property> properties;
};

const std::vector<Definition>& expected_definitions() {
  static const std::vector<Definition> table{
      {"list_files",
       R"x(List the folders and files in a folder of this chat's space, or of a connected one, folders first, by name. Returns at most 100 entries and a next_cursor when there are more.)x",
       {
           {"folder_id", "s?", R"x(A folder id from an earlier result; null for the top of the space.)x"},
           {"cursor", "s?", R"x(next_cursor from a previous call.)x"},
           {"workspace_id", "s?", R"x(A connected space's id from <rux_connected_workspaces>; null for this chat's space.)x"},
       }},
      {"search_files",
       R"x(Find files and folders in this chat's space, and the connected ones it reads, whose name, or a word in it, starts with the query. Returns at most 50 matches with their paths.)x",
       {
           {"query", "s", R"x(1-100 characters.)x"},
           {"workspace_id", "s?", R"x(A connected space's id from <rux_connected_workspaces>; null for this chat's space.)x"},
       }},
      {"search_workspace",
       R"x(Search this chat's space, and the connected ones it reads, by meaning-bearing words: file names, the text inside files (text, PDF, Word, PowerPoint, Excel) and what was said in the space's shared conversations. Typos are forgiven; "quoted words" match a phrase and -word excludes one. Returns at most 20 results, best first, each with a snippet.)x",
       {
           {"query", "s", R"x(1-200 characters.)x"},
           {"kind", "?enum:files|conversations", R"x(Only files or only conversations; null for both.)x"},
           {"workspace_id", "s?", R"x(Only this connected space's files; null for this chat's space and every connected one it reads.)x"},
       }},
      {"get_file_info",
       R"x(Details of one file: name, path, size, type, versions, malware scan status, author and times.)x",
       {
           {"file_id", "s", nullptr},
           {"workspace_id", "s?", R"x(A connected space's id from <rux_connected_workspaces>; null for this chat's space.)x"},
       }},
      {"check_file",
       R"x(Check a flow file (*.rux-flow.yaml, or *.rux-workflow.yaml as earlier flows are named), a dashboard (*.rux-dashboard.yaml), a collection (*.rux-collection.yaml) or board (*.rux-board.yaml), the space's connections.rux.yaml or a space app manifest (*.rux-app.toml) the way Rux does, without saving anything: a saved file by id, or draft text. Returns each problem with its line, a hint and the product help section that describes that part of the format. Saving one of these files reports the same problems.)x",
       {
           {"file_id", "s?", R"x(A saved file, checked at its readable version; null to check content instead.)x"},
           {"content", "s?", R"x(Draft text to check; null to check file_id.)x"},
           {"kind", "?enum:workflow|connections|app_manifest|dashboard|collection|board", R"x(What the file is (workflow means a flow file); null to tell from path or the file's name.)x"},
           {"path", "s?", R"x(Where the draft would be saved, such as Finance/intake.rux-flow.yaml or kanban/kanban.rux-app.toml; null if kind is given.)x"},
       }},
      {"read_file",
       R"x(Read the text of a file: text, CSV, Markdown, JSON and code as they are; PDF, Word, PowerPoint (slides and speaker notes) and Excel (sheet values and formulas) as their extracted text. Returns up to max_chars characters from offset, whether it was truncated and the next offset. Other binary files can't be read.)x",
       {
           {"file_id", "s", nullptr},
           {"offset", "i?", R"x(Character offset to start at; null for the start.)x"},
           {"max_chars", "i?", R"x(At most 50000; null for 20000.)x"},
           {"workspace_id", "s?", R"x(A connected space's id from <rux_connected_workspaces>; null for this chat's space.)x"},
       }},
      {"web_fetch",
       R"x(Read a web page: its main content as Markdown, with its title and its final URL after redirects. Long pages are cut off. Only public http and https addresses that appear in this conversation: in a message, a file, a search result or a page already read.)x",
       {
           {"url", "s", R"x(The page's address, such as a URL web_search returned.)x"},
       }},
      {"web_search",
       R"x(Search the web. Returns each result's title, URL, snippet and, when known, its date. Read a result with web_fetch before relying on more than its snippet.)x",
       {
           {"query", "s", R"x(What to search for, as you would type it into a search engine; site: and quotes work.)x"},
           {"count", "i", R"x(How many results, from 1 to 20; 10 suits most questions. Some search providers answer at most 10.)x"},
           {"freshness", "?enum:day|week|month|year", R"x(Only pages from the last day, week, month or year; null for any age.)x"},
       }},
      {"search_rux_help",
       R"x(Search Rux's own documentation: how Rux works and how to do something in it. Returns up to five sections with their page, section, availability in this installation and a snippet. An empty query returns the list of all pages.)x",
       {
           {"query", "s", R"x(The question or its key words, in any language; empty for the list of pages.)x"},
       }},
      {"read_rux_help",
       R"x(Read a page of Rux's documentation in the language of the person's interface: one section with the page's introduction, or the page from its start with the list of its remaining sections.)x",
       {
           {"page", "s", R"x(A page id from search_rux_help.)x"},
           {"section", "s", R"x(A section from search_rux_help; empty for the page from its start.)x"},
       }},
      {"read_skill",
       R"x(Read a skill of the <rux_skills> block: its Markdown and the list of its supporting files, or one of those files.)x",
       {
           {"skill", "s", R"x(A skill id from <rux_skills>.)x"},
           {"file", "s", R"x(A supporting file the skill lists, exactly as listed; empty for the skill itself.)x"},
           {"offset", "i", R"x(The character to start from: 0, or the next_offset of the previous page.)x"},
       }},
      {"list_collections",
       R"x(List this space's collections (tasks first): each one's name, label, fields with their types, which fields are indexed, and the boards over it.)x",
       {
       }},
      {"query_records",
       R"x(Find records of a collection. Returns compact rows: the id, revision, title and indexed fields; more is true when others remain.)x",
       {
           {"collection", "s", R"x(The collection's name, such as tasks.)x"},
           {"filter", "s?", R"x(A JSON object {"all": [...]} of conditions on indexed fields, each {"field", "op", "value"} or {"any": [...]}; op is eq, ne, gt, gte, lt, lte, contains, in, is_empty or not_empty. null for every record.)x"},
           {"sort", "s?", R"x(A JSON list of up to 2 {"field", "dir": "asc" | "desc"} on indexed fields; null for oldest first.)x"},
           {"title_starts_with", "s?", R"x(Only records whose title starts with this, ignoring case.)x"},
           {"limit", "i?", R"x(1 to 100; 50 when null.)x"},
           {"cursor", "s?", R"x(The cursor a previous call returned, with the same filter and sort.)x"},
       }},
      {"get_record",
       R"x(One record with every field, its links and its comments.)x",
       {
           {"collection", "s", nullptr},
           {"record_id", "s", nullptr},
       }},
      {"create_record",
       R"x(Create a record, checked against the collection's fields. With a board, it lands in the board's column where the board puts new cards.)x",
       {
           {"collection", "s", nullptr},
           {"fields", "s", R"x(A JSON object of values by field key, as list_collections describes them; a person is {"user_id": ...}.)x"},
           {"board", "s?", R"x(A board over the collection, by title or file id; null for none.)x"},
           {"column", "s?", R"x(With a board: its column's name; null for its first.)x"},
       }},
      {"update_record",
       R"x(Change a record's fields, add a comment, or both.)x",
       {
           {"collection", "s", nullptr},
           {"record_id", "s", nullptr},
           {"fields", "s?", R"x(A JSON object of the values to change by field key; null clears a field. null changes no field.)x"},
           {"comment", "s?", R"x(Markdown to add as a comment; null for none.)x"},
           {"revision", "i?", R"x(The revision you last read: the change is refused if the record changed since. null to change it as it is now.)x"},
       }},
      {"move_record",
       R"x(Move a record's card on a board: into a column, which sets the field the board groups by, and after or before another card of it. Flows watching the board start as they would for the person's own move.)x",
       {
           {"collection", "s", nullptr},
           {"record_id", "s", nullptr},
           {"board", "s", R"x(The board, by title or file id.)x"},
           {"column", "s", R"x(The column's name.)x"},
           {"after", "s?", R"x(The id of the card it goes below; null with before null puts it at the bottom.)x"},
           {"before", "s?", R"x(The id of the card it goes above.)x"},
       }},
      {"ask_person",
       R"x(Ask a member of this space a question for the person you act for. It goes into this conversation when they can read it; otherwise the person you act for confirms it first and it opens a new conversation with them, you and the person asked. Ask only when you can't go on without a person's answer.)x",
       {
           {"person", "s", R"x(The person's participant key, user:<id>, as the conversation or a mention names them.)x"},
           {"question", "s", R"x(One clear question, 1-2000 characters, that makes sense without this conversation's history.)x"},
           {"options", "[s]?", R"x(Up to 6 short answers to choose from; null for a free-text answer.)x"},
           {"wait", "b", R"x(true ends this turn until the answer arrives; you then continue with it.)x"},
           {"expires_in_hours", "i?", R"x(Hours until the ask expires; null for 72.)x"},
           {"fail_on_expiry", "b?", R"x(true stops instead of continuing without an answer when it expires.)x"},
       }},
      {"request_approval",
       R"x(Bring changes that wait for confirmation (deletes, overwrites of someone else's newer version) to the person who may confirm them, ask for one of this space's own apps (a *.rux-app.toml manifest and its files) you wrote or edited to be approved, so it can run, or ask for a flow file you wrote or edited to be activated. You can never confirm, approve or activate them yourself.)x",
       {
           {"change_set_id", "s?", R"x(The pending change set; null for this conversation's latest. Ignored with app_id or flow.)x"},
           {"app_id", "s?", R"x(One of this space's own apps whose current files a person approves; null otherwise.)x"},
           {"flow", "s?", R"x(A flow file of this space, by its space path as index.tsv lists it (not its /workspace path) or its file id, whose saved version a person activates; it must pass check_file. Null otherwise.)x"},
           {"summary", "s", R"x(What the changes do and why, 1-2000 characters.)x"},
           {"wait", "b", R"x(true ends this turn until they decide; you then continue with the decision.)x"},
       }},
      {"post_result",
       R"x(Report a result into another conversation of this space, or as a new thread in one of its channels. When its readers can't all read this conversation, the person you act for confirms the exact post first.)x",
       {
           {"conversation_id", "s?", R"x(The conversation to post into; null when posting into a channel.)x"},
           {"channel_id", "s?", R"x(The channel to start a thread in; null when posting into a conversation.)x"},
           {"text", "s", R"x(The result, 1-8000 characters of Markdown.)x"},
           {"file_ids", "[s]?", R"x(Up to 10 space files to link.)x"},
       }},
  };
  return table;
}

object inner_schema(std::string_view form) {
  if (form.starts_with("?enum:")) {
    array words;
    std::string_view rest = form.substr(6);
    for (std::size_t bar; (bar = rest.find('|')) != std::string_view::npos; rest.remove_prefix(bar + 1))
      words.emplace_back(rest.substr(0, bar));
    words.emplace_back(rest);
    return object{{"type", "string"}, {"enum", std::move(words)}};
  }
  if (form.starts_with("[s]")) return object{{"type", "array"}, {"items", object{{"type", "string"}}}};
  const char t = form[0];
  return object{{"type", t == 's' ? "string" : t == 'i' ? "integer" : "boolean"}};
}

object expected_json(const Definition& d) {
  object properties;
  std::set<std::string> names;
  for (const Property& p : d.properties) {
    names.insert(p.name);
    object schema = inner_schema(p.form);
    const bool nullable = p.form.ends_with("?") || p.form.starts_with("?");
    if (nullable) schema = object{{"anyOf", array{schema, object{{"type", "null"}}}}};
    if (p.description) schema["description"] = p.description;
    properties[p.name] = std::move(schema);
  }
  array required(names.begin(), names.end());
  return object{{"name", d.name},
                {"description", d.description},
                {"strict", true},
                {"eager_input_streaming", true},
                {"input_schema", object{{"type", "object"},
                                        {"properties", std::move(properties)},
                                        {"required", std::move(required)},
                                        {"additionalProperties", false}}}};
}

std::vector<object> catalogue() {
  std::vector<object> all;
  for (const FileToolEntry& e : file_tool_entries()) all.push_back(e.definition);
  for (const array* family : {&record_tool_definitions(), &ask_tool_definitions(), &help_tool_definitions()})
    for (const auto& d : *family) all.push_back(d.as_object());
  all.push_back(web_fetch_definition());
  all.push_back(web_search_definition());
  all.push_back(read_skill_definition());
  return all;
}

TEST(ToolDefinitions, EveryDefinitionCarriesItsTextsWithKeysInByteOrder) {
  const std::vector<object> all = catalogue();
  ASSERT_EQ(all.size(), expected_definitions().size());
  for (const Definition& d : expected_definitions()) {
    SCOPED_TRACE(d.name);
    auto it = std::find_if(all.begin(), all.end(), [&](const object& o) { return o.at("name") == d.name; });
    ASSERT_NE(it, all.end());
    EXPECT_EQ(to_json_text(*it, KeyOrder::Insertion), to_json_text(expected_json(d), KeyOrder::Sorted));
  }
}

TEST(ToolDefinitions, FormOfTheSerialisedDefinition) {
  const object& read_file = file_tool_entries().back().definition;
  EXPECT_EQ(file_tool_entries().back().name, "read_file");
  std::vector<std::string> keys;
  for (const auto& m : read_file) keys.emplace_back(m.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"description", "eager_input_streaming", "input_schema", "name", "strict"}));
  EXPECT_EQ(boost::json::serialize(read_file.at("input_schema").at("required")),
            R"(["file_id","max_chars","offset","workspace_id"])");
  EXPECT_EQ(boost::json::serialize(ask_tool_definitions()[0].at("input_schema").at("required")),
            R"(["expires_in_hours","fail_on_expiry","options","person","question","wait"])");
  const auto& empty = record_tool_definitions()[0].at("input_schema");
  EXPECT_EQ(boost::json::serialize(empty), R"({"additionalProperties":false,"properties":{},"required":[],"type":"object"})");
  EXPECT_EQ(boost::json::serialize(file_tool_entries()[3].definition.at("input_schema").at("properties").at("file_id")),
            R"({"type":"string"})");
}

TEST(ToolDefinitions, TheQuoteToolIsSentWithSortedKeys) {
  EXPECT_EQ(to_json_text(quote_message_tool(), KeyOrder::Insertion),
            R"({"description":"Show your reply as a reply to an earlier message of this conversation, with a quote of )"
            R"(it above your text. message_id is the id in that message's <rux_message> block.","input_schema":)"
            R"({"properties":{"message_id":{"type":"string"}},"required":["message_id"],"type":"object"},)"
            R"("name":"quote_message"})");
}

TEST(ToolDefinitions, FamiliesKeepTheirOrderAndAreBuiltOnce) {
  const auto names = [](const array& list) {
    std::vector<std::string> out;
    for (const auto& d : list) out.emplace_back(d.at("name").as_string());
    return out;
  };
  EXPECT_EQ(names(file_tool_definitions()), (std::vector<std::string>{"list_files", "search_files", "search_workspace",
                                                                      "get_file_info", "check_file", "read_file"}));
  EXPECT_EQ(names(record_tool_definitions()),
            (std::vector<std::string>{"list_collections", "query_records", "get_record", "create_record",
                                      "update_record", "move_record"}));
  EXPECT_EQ(names(ask_tool_definitions()), (std::vector<std::string>{"ask_person", "request_approval", "post_result"}));
  EXPECT_EQ(names(help_tool_definitions()), (std::vector<std::string>{"search_rux_help", "read_rux_help"}));

  const object* seen[2] = {nullptr, nullptr};
  std::thread a([&] { seen[0] = &web_search_definition(); });
  std::thread b([&] { seen[1] = &web_search_definition(); });
  a.join();
  b.join();
  EXPECT_EQ(seen[0], seen[1]);
}

TEST(ToolDefinitions, AddressSourcesAreExactlyTheReadingTools) {
  const std::set<std::string> sources{"Read",          "Grep",         "Glob",           "web_fetch",
                                      "read_file",     "web_search",   "list_files",     "read_skill",
                                      "get_record",    "search_files", "read_rux_help",  "query_records",
                                      "search_rux_help", "search_workspace", "list_collections"};
  std::set<std::string> every(sources);
  for (const char* other : {"get_file_info", "check_file", "create_record", "update_record", "move_record",
                            "ask_person", "request_approval", "post_result", "Edit", "Write", "Bash", "glob", "",
                            "read_files", "quote_message"})
    every.insert(other);
  for (const std::string& name : every) EXPECT_EQ(is_address_source_tool(name), sources.contains(name)) << name;
}

}  // namespace
}  // namespace rux::tools
