// The file tools called as a turn's dispatcher calls them, over the hosted setup with
// blobs in memory. Organisation o1, its owner u1 ("Ana"); spaces w1 "Team" (the chat's,
// u1 its admin), w2 "Finance" (which w1 reads through an active connection) and w3
// "Far" (not connected). Files are uploaded and then scanned clean unless a test says.
#include "core/agent/tools/file_tools.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>

#include <boost/json/parse.hpp>

#include "core/agent/tools/file_read.hpp"
#include "core/agent/tools/file_tool_views.hpp"
#include "core/agent/tools/testing/file_tool_spaces.hpp"
#include "core/blob/memory_blob_store.hpp"
#include "core/domain/files/folder_operations.hpp"
#include "core/identity/testing/hosted_setup.hpp"
#include "core/jobs/job_queue.hpp"
#include "core/jobs/memory_job_transport.hpp"
#include "core/store/job_store.hpp"
#include "core/domain/search/documents.hpp"
#include "core/store/sqlite/test_support.hpp"
#include "index/backend.hpp"
#include "index/index.hpp"
#include "core/store/content_store.hpp"
#include "core/store/workspace_graph_store.hpp"

namespace rux::tools {
namespace {

class FileTools : public ::testing::Test {
 protected:
  FileTools() {
    h_.state.blobs = std::make_shared<blob::MemoryBlobStore>();
    add_space("w1", "Team");
    add_space("w2", "Finance");
    add_space("w3", "Far");
    store::WorkspaceConnection c;
    c.organisation_id = "o1";
    c.from_workspace_id = "w1";
    c.to_workspace_id = "w2";
    c.permission = ConnectionPermission::Read;
    c.state = store::ConnectionState::Active;
    c.created_by = c.updated_by = "u1";
    c.created_at = c.updated_at = h_.clock->now();
    EXPECT_FALSE(*h_.state.stores.workspace_graph->create_connection(c, {}));
    principal_ = *load_user_principal(h_.state, std::nullopt, "o1", "u1");

    context_.state = &h_.state;
    context_.principal = &principal_;
    context_.workspace_id = "w1";
    context_.connected_spaces = *connected_spaces_of(h_.state, "o1", "w1");
  }

  void add_space(const char* id, const char* name) { testing::add_admin_space(h_.state, id, name); }

  std::string upload(const char* space, const std::string& name, const std::string& bytes,
                     std::optional<ScanVerdict::Kind> verdict = ScanVerdict::Kind::Clean,
                     std::optional<std::string_view> parent = std::nullopt) {
    return testing::upload_file(h_.state, principal_, space, name, bytes, verdict, parent);
  }

  ToolOutcome call(std::string_view name, std::string_view input) {
    return run_file_tool(name, boost::json::parse(input), context_);
  }

  // Turns the search index on and indexes the given files (space, file id).
  void index_files(const std::vector<std::pair<std::string, std::string>>& files) {
    h_.state.search_indexes = std::make_shared<index::SearchIndexes>(index_folder_.path());
    h_.state.search_backend = std::make_shared<index::InProcessSearchBackend>(h_.state.search_indexes, h_.clock);
    auto opened = index::index_open_current(*h_.state.search_indexes, "o1");
    ASSERT_TRUE(opened);
    for (const auto& [space, id] : files)
      ASSERT_TRUE(fulltext::search_reindex_entry(h_.state, **opened, "o1", space, id));
    ASSERT_TRUE(index::index_commit(**opened));
  }

  static std::string error_of(std::string_view code, std::string_view message) {
    return R"({"error":{"code":")" + std::string(code) + R"(","message":")" + std::string(message) + R"("}})";
  }

  store::sqlite::test_support::ScratchFolder index_folder_;
  rux::testing::HostedSetup h_;
  Principal principal_;
  ToolContext context_;
};

TEST(ReadByteBudget, FourBytesACharacterUpToFourMebibytesWithoutWrapping) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::uint64_t offset, max_chars, bytes;
  };
  for (const Case& c : {Case{0, 20'000, 80'000}, Case{3, 5, 32}, Case{1'000'000, 48'576, 4'194'304},
                        Case{1'048'575, 1, 4'194'304}, Case{1'048'574, 1, 4'194'300},
                        // (offset + max_chars) × 4 would wrap round to 80000 or to a few bytes
                        Case{std::uint64_t{1} << 62, 20'000, 4'194'304}, Case{kMax, 50'000, 4'194'304},
                        Case{kMax / 4 + 1, 1, 4'194'304}})
    EXPECT_EQ(read_byte_budget(ReadWindow{c.offset, c.max_chars}), c.bytes) << c.offset << " + " << c.max_chars;
}

TEST_F(FileTools, ReadFileCutsAWindowOfCharacters) {
  const std::string ten = upload("w1", "ten.txt", "0123456789");
  const std::string tag = "<file id=\\\"" + ten + "\\\" name=\\\"ten.txt\\\">";
  ToolOutcome window = call("read_file", R"({"file_id":")" + ten + R"(","offset":3,"max_chars":5})");
  ASSERT_FALSE(window.is_error) << window.content;
  EXPECT_EQ(window.content, R"({"file_id":")" + ten + R"(","link":"rux-file:)" + ten +
                                R"(@1","name":"ten.txt","next_offset":8,"offset":3,"text":")" + tag +
                                R"(\n34567\n</file>","truncated":true,"version":1})");
  EXPECT_EQ(window.summary, "Read ten.txt");
  ASSERT_EQ(window.files.size(), 1u);
  EXPECT_EQ(window.files[0], (FileRef{ten, 1, "ten.txt", "/ten.txt", std::nullopt}));

  struct Case {
    std::string input;
    std::string text;  // the window between the tags
    bool truncated;
    boost::json::value next_offset;
  };
  const std::string id = R"({"file_id":")" + ten + "\"";
  for (const Case& c : {Case{id + R"(,"offset":10})", "", false, nullptr},
                        Case{id + R"(,"offset":null,"max_chars":null})", "0123456789", false, nullptr},
                        Case{id + R"(,"offset":0,"max_chars":0})", "0", true, 1},
                        Case{id + R"(,"offset":9,"max_chars":1,"workspace_id":"  "})", "9", false, nullptr},
                        Case{id + R"(,"offset":18446744073709551615})", "", false, nullptr}}) {
    ToolOutcome out = call("read_file", c.input);
    ASSERT_FALSE(out.is_error) << c.input << out.content;
    const boost::json::value read = boost::json::parse(out.content);
    EXPECT_EQ(read.at("text"), boost::json::value("<file id=\"" + ten + "\" name=\"ten.txt\">\n" + c.text + "\n</file>"))
        << c.input;
    EXPECT_EQ(read.at("truncated"), c.truncated) << c.input;
    EXPECT_EQ(read.at("next_offset"), c.next_offset) << c.input;
    EXPECT_EQ(out.files.at(0).workspace_id, std::nullopt) << "acting in the chat's own space";
  }
}

TEST_F(FileTools, ReadFileReadsAtMostFiftyThousandCharactersOfALongFile) {
  // Two-byte characters, so the byte budget and the character count differ.
  std::string long_text;
  for (int i = 0; i < 60'000; ++i) long_text += "é";
  const std::string id = upload("w1", "long.md", long_text);
  for (const char* max : {"80000", "50000"}) {
    ToolOutcome out = call("read_file", R"({"file_id":")" + id + R"(","max_chars":)" + max + "}");
    ASSERT_FALSE(out.is_error) << out.content;
    const boost::json::value read = boost::json::parse(out.content);
    const std::string expected = "<file id=\"" + id + "\" name=\"long.md\">\n" + long_text.substr(0, 100'000) + "\n</file>";
    EXPECT_EQ(read.at("text"), boost::json::value(expected)) << max;
    EXPECT_EQ(read.at("next_offset"), 50'000) << max;
  }
  ToolOutcome plain = call("read_file", R"({"file_id":")" + id + R"("})");
  EXPECT_EQ(boost::json::parse(plain.content).at("next_offset"), 20'000);
}

TEST_F(FileTools, ReadingAnUnextractedDocumentQueuesOneExtraction) {
  auto transport = std::make_shared<jobs::MemoryJobTransport>(jobs::MemoryTransportSettings{}, h_.sleeper);
  h_.state.job_queue = std::make_shared<jobs::JobQueue>(h_.state.stores.jobs, transport, h_.clock, h_.state.ids);
  h_.state.search_indexes = std::make_shared<index::SearchIndexes>("/nonexistent-search-root");
  const std::string pdf = upload("w1", "scan.pdf", "%PDF-1.7\nbody");
  for (int i = 0; i < 2; ++i) {
    ToolOutcome out = call("read_file", R"({"file_id":")" + pdf + "\"}");
    EXPECT_EQ(out.content, error_of("file_text_unavailable",
                                    "Rux hasn't extracted the text of scan.pdf yet: it may still be queued, or the "
                                    "file may be damaged, or only pictures. Try again in a minute."));
  }
  auto jobs = h_.state.stores.jobs->list_resource_jobs(pdf, 10);
  ASSERT_TRUE(jobs);
  ASSERT_EQ(jobs->size(), 1u);
  const auto file = h_.state.stores.content->get_file("o1", "w1", pdf);
  EXPECT_EQ(jobs->front().job_type, "search.extract");
  EXPECT_EQ(jobs->front().idempotency_key, "search-text:" + *(*file)->served_version_id);
}

TEST_F(FileTools, SearchWorkspaceSearchesTheIndexOfTheSpacesItReads) {
  const std::string ours = upload("w1", "budget plan.txt", "x");
  const std::string theirs = upload("w2", "budget 2025.txt", "x");
  const std::string far = upload("w3", "budget far.txt", "x");
  index_files({{"w1", ours}, {"w2", theirs}, {"w3", far}});

  ToolOutcome found = call("search_workspace", R"({"query":"budget","kind":"files"})");
  ASSERT_FALSE(found.is_error) << found.content;
  EXPECT_EQ(found.summary, "Found 2 result(s)");
  EXPECT_NE(found.content.find(R"("path":"/budget plan.txt")"), std::string::npos) << found.content;
  EXPECT_NE(found.content.find(R"("workspace_id":"w2")"), std::string::npos) << found.content;
  EXPECT_EQ(found.content.find(far), std::string::npos) << "w3 is not connected";
  EXPECT_EQ(call("search_workspace", R"({"query":"budget","workspace_id":"w2"})").summary, "Found 1 result(s)");
}

TEST_F(FileTools, ReadFileRefusesWhatItCannotRead) {
  const std::string scanning = upload("w1", "new.txt", "fresh", std::nullopt);
  const std::string infected = upload("w1", "bad.txt", "EICAR", ScanVerdict::Kind::Infected);
  const std::string picture = upload("w1", "dot.png", std::string("\x89PNG\r\n\x1a\n", 8) + "rest");
  const std::string pdf = upload("w1", "scan.pdf", "%PDF-1.7\nbody");
  const std::string far = upload("w3", "far.txt", "elsewhere");
  const std::string memo = upload("w1", "memo.docx", std::string("PK\x03\x04", 4) + "word/document.xml");
  std::string big_pdf = "%PDF-1.7\n";
  big_pdf.resize(4'194'304, 'x');
  const std::string at_limit = upload("w1", "at.pdf", big_pdf);
  const std::string over_limit = upload("w1", "over.pdf", big_pdf + "x");
  const std::string not_available = error_of("not_available", "The file has no version that passed the malware scan");
  struct Case {
    std::string input;
    std::string content;
  };
  for (const Case& c :
       {Case{R"({"file_id":")" + scanning + "\"}", not_available}, Case{R"({"file_id":")" + infected + "\"}", not_available},
        Case{R"({"file_id":")" + picture + "\"}", error_of("unsupported_type", "dot.png is not a text file")},
        Case{R"({"file_id":")" + pdf + "\"}",
             error_of("file_text_unavailable", "Rux doesn't extract the text of scan.pdf here.")},
        Case{R"({"file_id":")" + memo + "\"}",
             error_of("file_text_unavailable",
                      "Rux doesn't extract the text of memo.docx here. If you have load_into_sandbox, load the file "
                      "with it and read it with python-docx.")},
        Case{R"({"file_id":")" + at_limit + "\"}",
             error_of("file_text_unavailable", "Rux doesn't extract the text of at.pdf here.")},
        Case{R"({"file_id":")" + over_limit + "\"}",
             error_of("file_text_unavailable", "over.pdf is over the 4 MiB Rux extracts text from.")},
        Case{R"({"file_id":")" + far + "\"}", error_of("not_found", "Not found in this space")},
        Case{R"({"file_id":")" + far + R"(","workspace_id":"w3"})",
             error_of("not_found", "No connected space with this id")},
        Case{R"({"file_id":"ext.m1.aXRlbQ"})", error_of("not_found", "Not found in this space")},
        Case{R"({"file_id":"x","workspace_id":"nope"})", error_of("not_found", "No connected space with this id")}}) {
    ToolOutcome out = call("read_file", c.input);
    EXPECT_TRUE(out.is_error) << c.input;
    EXPECT_EQ(out.content, c.content) << c.input;
    EXPECT_TRUE(out.files.empty()) << c.input;
  }
}

TEST_F(FileTools, ReadFileReadsADocumentFromItsExtractedText) {
  const std::string pdf = upload("w1", "scan.pdf", "%PDF-1.7\nbody");
  const FileRecord file = **h_.state.stores.content->get_file("o1", "w1", pdf);
  const std::string text(kExtractedTextLimit, 'x');
  ASSERT_TRUE(h_.state.stores.content->put_search_text("o1", pdf, *file.served_version_id, text));

  ToolOutcome end = call("read_file", R"({"file_id":")" + pdf + R"(","offset":199990})");
  ASSERT_FALSE(end.is_error) << end.content;
  const boost::json::value read = boost::json::parse(end.content);
  EXPECT_EQ(read.at("cut_off"),
            "Rux keeps only the first 200000 characters of a document's text, and scan.pdf reached that limit, so it "
            "may go on past what was read.");
  EXPECT_EQ(read.at("truncated"), false);

  ToolOutcome before_end = call("read_file", R"({"file_id":")" + pdf + R"("})");
  EXPECT_FALSE(boost::json::parse(before_end.content).as_object().contains("cut_off"));
}

TEST_F(FileTools, ReadFileInAConnectedSpaceNamesThatSpaceOnItsReference) {
  const std::string id = upload("w2", "budget.csv", "a,b\n1,2\n");
  ToolOutcome out = call("read_file", R"({"file_id":")" + id + R"(","workspace_id":" w2 "})");
  ASSERT_FALSE(out.is_error) << out.content;
  EXPECT_FALSE(boost::json::parse(out.content).as_object().contains("workspace_id"));
  ASSERT_EQ(out.files.size(), 1u);
  EXPECT_EQ(out.files[0].workspace_id, "w2");
  EXPECT_EQ(context_.connected_spaces, std::vector<std::string>{"w2"});
}

TEST_F(FileTools, TheFrameRefusesBeforeAnyWork) {
  const std::string id = upload("w1", "a.txt", "alpha");
  struct Case {
    std::function<void(ToolContext&)> change;
    std::string name;
    std::string input;
    std::string content;
  };
  const auto keep = [](ToolContext&) {};
  const std::string unknown_read = error_of("unknown_tool", "Unknown tool read_file");
  std::vector<Case> cases = {
      {keep, "list_file", "{}", error_of("unknown_tool", "Unknown tool list_file")},
      {keep, "check_file", R"({"file_id":"x"})", error_of("unknown_tool", "Unknown tool check_file")},
      {keep, "submit_result", R"({"result":1})", error_of("unknown_tool", "Unknown tool submit_result")},
      {[](ToolContext& c) { c.allowed_tools = std::vector<std::string>{"run_code"}; }, "read_file",
       R"({"file_id":"x"})", unknown_read},
      {[](ToolContext& c) { c.allowed_tools = std::vector<std::string>{"list_file"}; }, "list_file", "{}",
       error_of("unknown_tool", "Unknown tool list_file")},
      {[](ToolContext& c) { c.workspace_id.reset(); }, "read_file", "[1,2,3]",
       error_of("not_found", "This chat has no space")},
      {keep, "get_file_info", R"({"file_id":")" + id + R"(","offset":0})",
       error_of("invalid_input",
                "Invalid tool input: unknown field `offset`, expected `file_id` or `workspace_id`")},
      {keep, "read_file", R"({"file_id":")" + id + R"(","offset":-1})",
       error_of("invalid_input", "Invalid tool input: invalid value: integer `-1`, expected u64")},
      {keep, "read_file", R"({"file_id":")" + id + R"(","max_chars":5.0})",
       error_of("invalid_input",
                "Invalid tool input: invalid type: floating point `5.0`, expected u64")},
      {keep, "read_file", R"(["x"])",
       error_of("invalid_input",
                "Invalid tool input: invalid length 1, expected struct ReadFileInput with 4 elements")},
      {[](ToolContext& c) { c.step_scope = StepScope{std::set<std::string, std::less<>>{"a", "b"}, {}, "k"}; },
       "read_file", R"({"file_id":")" + id + "\"}", error_of("not_found", "Not found in this space")},
  };
  for (Case& c : cases) {
    ToolContext saved = context_;
    c.change(context_);
    ToolOutcome out = call(c.name, c.input);
    context_ = saved;
    EXPECT_TRUE(out.is_error) << c.name << " " << c.input;
    EXPECT_EQ(out.content, c.content) << c.name << " " << c.input;
  }
  // A step that gives the file, or every file, reads it.
  context_.step_scope = StepScope{std::set<std::string, std::less<>>{id}, {}, "k"};
  EXPECT_FALSE(call("read_file", R"({"file_id":")" + id + "\"}").is_error);
  context_.step_scope = StepScope{};
  EXPECT_FALSE(call("read_file", R"({"file_id":")" + id + "\"}").is_error);
}

TEST_F(FileTools, GetFileInfoTellsTheReadableVersionWhileANewerOneIsScanned) {
  const std::string id = upload("w1", "plan.txt", "one");
  upload("w1", "plan.txt", "two", std::nullopt);
  ToolOutcome out = call("get_file_info", R"({"file_id":")" + id + "\"}");
  ASSERT_FALSE(out.is_error) << out.content;
  const boost::json::value info = boost::json::parse(out.content);
  EXPECT_EQ(info.at("scan_status"), "scanning");
  EXPECT_EQ(info.at("readable_version"), 1);
  EXPECT_EQ(info.at("current_version"), 2);
  EXPECT_EQ(info.at("versions"), 2);
  EXPECT_EQ(info.at("last_author"), "Ana");
  EXPECT_EQ(info.at("path"), "/plan.txt");
  EXPECT_EQ(info.at("link"), boost::json::value("rux-file:" + id + "@2"));
  EXPECT_EQ(out.summary, "Looked up plan.txt");
  EXPECT_EQ(out.files, (std::vector<FileRef>{{id, 2, "plan.txt", "/plan.txt", std::nullopt}}));

  const std::string never = upload("w1", "fresh.txt", "new", std::nullopt);
  const boost::json::value fresh = boost::json::parse(call("get_file_info", R"({"file_id":")" + never + "\"}").content);
  EXPECT_EQ(fresh.at("scan_status"), "scanning");
  EXPECT_EQ(fresh.at("readable_version"), nullptr);
}

TEST_F(FileTools, GetFileInfoAnswersNotFoundForWhatTheChatCannotReach) {
  const std::string trashed = upload("w1", "old.txt", "gone");
  auto file = **h_.state.stores.content->get_file("o1", "w1", trashed);
  file.status = FileStatus::Trashed;
  file.trashed_at = h_.clock->now();
  const std::vector<store::ContentChange> changes{store::change::PutFile{file}};
  ASSERT_TRUE(h_.state.stores.content->apply_content_changes(changes, {}));
  const std::string far = upload("w3", "far.txt", "elsewhere");
  for (const std::string& id : {trashed, far, std::string("missing")}) {
    ToolOutcome out = call("get_file_info", R"({"file_id":")" + id + "\"}");
    EXPECT_EQ(out.content, error_of("not_found", "Not found in this space")) << id;
  }
}

TEST_F(FileTools, ListFilesShowsFoldersFirstAndOnlyFilesCarryALink) {
  auto reports = files_create_folder(h_.state, principal_, "o1", "w1", std::nullopt, "Reports");
  ASSERT_TRUE(reports);
  const std::string a = upload("w1", "a.txt", "alpha");
  const std::string b = upload("w1", "b.txt", "beta");
  const std::string q1 = upload("w1", "q1.txt", "quarter", std::nullopt, reports->id);

  ToolOutcome top = call("list_files", "{}");
  ASSERT_FALSE(top.is_error) << top.content;
  const std::string at = R"("updated_at":"2027-01-15T08:00:00Z")";
  EXPECT_EQ(top.content,
            R"({"entries":[{"available":true,"content_type":null,"id":")" + reports->id +
                R"(","kind":"folder","name":"Reports","size_bytes":null,)" + at + R"(},)" +
                R"({"available":true,"content_type":"text/plain","id":")" + a + R"(","kind":"file","link":"rux-file:)" +
                a + R"(@1","name":"a.txt","size_bytes":5,)" + at + R"(,"version":1},)" +
                R"({"available":true,"content_type":"text/plain","id":")" + b + R"(","kind":"file","link":"rux-file:)" +
                b + R"(@1","name":"b.txt","size_bytes":4,)" + at + R"(,"version":1}],"next_cursor":null,"path":""})");
  EXPECT_EQ(top.summary, "Listed 3 entries");
  EXPECT_EQ(top.files, (std::vector<FileRef>{{a, 1, "a.txt", "/a.txt", std::nullopt},
                                             {b, 1, "b.txt", "/b.txt", std::nullopt}}));
  for (const char* same : {R"({"folder_id":"  "})", R"({"folder_id":"root","cursor":""})", R"({"folder_id":null})"})
    EXPECT_EQ(call("list_files", same).content, top.content) << same;

  // A file still being scanned: not available, no version, a bare link.
  ToolOutcome inside = call("list_files", R"({"folder_id":")" + reports->id + "\"}");
  ASSERT_FALSE(inside.is_error) << inside.content;
  const boost::json::value listed = boost::json::parse(inside.content);
  EXPECT_EQ(listed.at("path"), "/Reports");
  EXPECT_EQ(listed.at("entries").at(0).at("available"), false);
  EXPECT_EQ(listed.at("entries").at(0).at("version"), nullptr);
  EXPECT_EQ(listed.at("entries").at(0).at("link"), boost::json::value("rux-file:" + q1));
  EXPECT_EQ(inside.files, (std::vector<FileRef>{{q1, std::nullopt, "q1.txt", "/Reports/q1.txt", std::nullopt}}));

  // A flow step given only a: the folder stays, b is left out.
  context_.step_scope = StepScope{std::set<std::string, std::less<>>{a}, {}, "k"};
  ToolOutcome scoped = call("list_files", "{}");
  EXPECT_EQ(scoped.summary, "Listed 2 entries");
  EXPECT_EQ(scoped.files.size(), 1u);
  context_.step_scope.reset();

  EXPECT_EQ(call("list_files", R"({"cursor":" "})").content, error_of("validation_failed", "invalid cursor"));
  EXPECT_EQ(call("list_files", R"({"folder_id":"nope"})").content, error_of("not_found", "Not found in this space"));
  EXPECT_EQ(call("list_files", R"({"limit":5})").summary,
            "Invalid tool input: unknown field `limit`, expected one of `folder_id`, `cursor`, `workspace_id`");

  // A connected space's files name it on their references, not in the JSON.
  const std::string theirs = upload("w2", "theirs.txt", "theirs");
  ToolOutcome connected = call("list_files", R"({"workspace_id":"w2"})");
  ASSERT_FALSE(connected.is_error) << connected.content;
  EXPECT_EQ(connected.content.find("workspace_id"), std::string::npos);
  EXPECT_EQ(connected.files, (std::vector<FileRef>{{theirs, 1, "theirs.txt", "/theirs.txt", "w2"}}));
}

TEST_F(FileTools, SearchFilesAsksTheIndexFirst) {
  const std::string ours = upload("w1", "budget plan.txt", "x");
  const std::string theirs = upload("w2", "budget 2025.txt", "x");
  const std::string far = upload("w3", "budget far.txt", "x");
  // Its text holds the word, its name doesn't: search_files finds names only.
  const std::string text = upload("w1", "notes.txt", "the budget for next year");
  const FileRecord notes = **h_.state.stores.content->get_file("o1", "w1", text);
  ASSERT_TRUE(h_.state.stores.content->put_search_text("o1", text, *notes.served_version_id,
                                                       "the budget for next year"));
  index_files({{"w1", ours}, {"w2", theirs}, {"w3", far}, {"w1", text}});
  ASSERT_EQ(call("search_workspace", R"({"query":"budget","kind":"files"})").summary, "Found 3 result(s)")
      << "the text of notes.txt is indexed";

  // The index reaches the connected space, which the name fallback never searches.
  ToolOutcome found = call("search_files", R"({"query":"budget"})");
  ASSERT_FALSE(found.is_error) << found.content;
  EXPECT_EQ(found.summary, "Found 2 match(es)");
  const boost::json::value matches = boost::json::parse(found.content).at("matches");
  std::map<std::string, boost::json::object> by_id;
  for (const auto& m : matches.as_array()) by_id[std::string(m.at("id").as_string())] = m.as_object();
  ASSERT_EQ(by_id.size(), 2u) << found.content;
  EXPECT_EQ(boost::json::value(by_id.at(ours)),
            boost::json::parse(R"({"id":")" + ours + R"(","kind":"file","link":"rux-file:)" + ours +
                               R"(","name":"budget plan.txt","path":"/budget plan.txt","version":null})"))
      << "a name hit knows no version";
  EXPECT_EQ(by_id.at(theirs).at("workspace_id"), "w2");
  std::vector<FileRef> refs = found.files;
  std::sort(refs.begin(), refs.end(), [](const FileRef& a, const FileRef& b) { return a.name < b.name; });
  EXPECT_EQ(refs, (std::vector<FileRef>{{theirs, std::nullopt, "budget 2025.txt", "/budget 2025.txt", "w2"},
                                        {ours, std::nullopt, "budget plan.txt", "/budget plan.txt", std::nullopt}}));

  // A named space narrows the search to it; blank names the chat's space.
  EXPECT_EQ(call("search_files", R"({"query":"budget","workspace_id":"w2"})").files,
            (std::vector<FileRef>{{theirs, std::nullopt, "budget 2025.txt", "/budget 2025.txt", "w2"}}));
  EXPECT_EQ(call("search_files", R"({"query":"budget","workspace_id":""})").files,
            (std::vector<FileRef>{{ours, std::nullopt, "budget plan.txt", "/budget plan.txt", std::nullopt}}));

  // The index takes queries the name search would refuse, and its own refusals are
  // answered as they are, not hidden behind the name search.
  EXPECT_FALSE(call("search_files", R"({"query":")" + std::string(150, 'r') + "\"}").is_error);
  EXPECT_EQ(call("search_files", R"({"query":")" + std::string(201, 'r') + "\"}").content,
            error_of("validation_failed", "q must have 1-200 characters"));
}

TEST_F(FileTools, SearchFilesFallsBackToNamesWithoutAnIndex) {
  const std::string report = upload("w1", "report.pdf", "%PDF-1.7\nbody");
  upload("w1", "notes.txt", "notes");
  const std::string theirs = upload("w2", "report-2024.pdf", "%PDF-1.7\nother");

  ToolOutcome found = call("search_files", R"({"query":"rep"})");
  ASSERT_FALSE(found.is_error) << found.content;
  EXPECT_EQ(found.content, R"({"matches":[{"content_type":"application/pdf","id":")" + report +
                               R"(","kind":"file","link":"rux-file:)" + report +
                               R"(@1","name":"report.pdf","path":"/report.pdf","size_bytes":13,"version":1}]})");
  EXPECT_EQ(found.summary, "Found 1 match(es)");
  EXPECT_EQ(found.files, (std::vector<FileRef>{{report, 1, "report.pdf", "/report.pdf", std::nullopt}}));
  EXPECT_EQ(call("search_files", R"({"query":"  notes  "})").summary, "Found 1 match(es)");

  ToolOutcome connected = call("search_files", R"({"query":"rep","workspace_id":"w2"})");
  EXPECT_EQ(connected.files, (std::vector<FileRef>{{theirs, 1, "report-2024.pdf", "/report-2024.pdf", "w2"}}));
  EXPECT_EQ(connected.content.find("workspace_id"), std::string::npos);

  const std::string q_error = error_of("validation_failed", "q must have 1-100 characters");
  EXPECT_EQ(call("search_files", R"({"query":")" + std::string(101, 'r') + "\"}").content, q_error);
  EXPECT_EQ(call("search_files", R"({"query":"   "})").content, q_error);
  EXPECT_EQ(call("search_workspace", R"({"query":"rep","kind":"files"})").content,
            error_of("search_unavailable",
                     "Search isn't available right now; file and conversation names can still be searched"));
}

TEST(FileToolViews, HitPathsAndVersionPages) {
  struct Case {
    std::optional<std::string> label;
    std::string title, path;
  };
  for (const Case& c : {Case{"Sales", "a.txt", "/a.txt"}, Case{"Sales / Reports / 2024", "a.txt", "/Reports/2024/a.txt"},
                        Case{"Sales /  / Reports / ", "a.txt", "/Reports/a.txt"}, Case{std::nullopt, "a.txt", "/a.txt"},
                        Case{" / x", "b", "/x/b"}})
    EXPECT_EQ(hit_path(c.label, c.title), c.path) << c.label.value_or("(none)");

  std::vector<FileVersionRecord> versions(30);
  for (int i = 0; i < 30; ++i) versions[static_cast<std::size_t>(i)].version = 30 - i;
  VersionPage page = page_file_versions(versions, 20);
  EXPECT_EQ(page.versions.size(), 20u);
  EXPECT_EQ(page.next_cursor, "11");
  EXPECT_EQ(page_file_versions(versions, 30).next_cursor, std::nullopt);
}

TEST_F(FileTools, ReplyLinksFindFilesThroughTheAgentsLoader) {
  const std::string own = upload("w1", "own.txt", "mine");
  const std::string connected = upload("w2", "theirs.txt", "theirs");
  const std::string far = upload("w3", "far.txt", "far");
  FileReach reach = agent_file_reach(h_.state, principal_, std::string("w1"));
  EXPECT_EQ(*reach.connected_spaces("w1"), std::vector<std::string>{"w2"});
  EXPECT_EQ(*reach.load_entry("w1", own), (FileRef{own, std::nullopt, "own.txt", "/own.txt", std::nullopt}));
  EXPECT_EQ(*reach.load_entry("w2", connected),
            (FileRef{connected, std::nullopt, "theirs.txt", "/theirs.txt", std::nullopt}));
  EXPECT_EQ(*reach.load_entry("w1", far), std::nullopt);
  EXPECT_EQ(*reach.load_entry("w1", "ext.m1.aXRlbQ"), std::nullopt);
}

}  // namespace
}  // namespace rux::tools

namespace rux::tools {
namespace {

// What each input reader takes and the reader's text for what it refuses.
TEST(FileToolInputs, ReadStrictlyByNameOrPosition) {
  const auto text_of = [](const ToolOutcome& o) { return o.summary; };
  const auto read = [&](auto reader, std::string_view json) -> std::string {
    auto got = reader(boost::json::parse(json));
    return got ? "ok" : text_of(got.error());
  };
  struct Case {
    std::function<std::string(std::string_view)> reader;
    std::string json;
    std::string answer;
  };
  const auto list = [&](std::string_view j) { return read(read_list_files_input, j); };
  const auto search = [&](std::string_view j) { return read(read_search_workspace_input, j); };
  const auto check = [&](std::string_view j) { return read(read_check_file_input, j); };
  const auto file = [&](std::string_view j) { return read(read_read_file_input, j); };
  for (const Case& c : {
           Case{list, "{}", "ok"},
           Case{list, R"({"folder_id":"f","limit":5})",
                "Invalid tool input: unknown field `limit`, expected one of `folder_id`, `cursor`, `workspace_id`"},
           Case{search, R"({"query":"q","workspace_id":null})", "ok"},
           Case{search, R"({"query":"q","limit":5})",
                "Invalid tool input: unknown field `limit`, expected one of `query`, `kind`, `workspace_id`"},
           Case{search, R"(["q"])",
                "Invalid tool input: invalid length 1, expected struct SearchWorkspaceInput with 3 elements"},
           Case{search, R"(["q",null])", "ok"},
           Case{search, "null", "Invalid tool input: invalid type: null, expected struct SearchWorkspaceInput"},
           Case{check, R"({"kind":"workflow"})", "ok"},
           Case{check, R"({"kind":"flow"})",
                "Invalid tool input: unknown variant `flow`, expected one of `workflow`, `connections`, "
                "`app_manifest`, `dashboard`, `collection`, `board`"},
           Case{file, R"({"file_id":"f","max_chars":12})", "ok"},
           Case{file, R"({"file_id":"f","max_chars":1e3})",
                "Invalid tool input: invalid type: floating point `1000.0`, expected u64"},
           Case{file, R"({"offset":1})", "Invalid tool input: missing field `file_id`"},
       })
    EXPECT_EQ(c.reader(c.json), c.answer) << c.json;
}

}  // namespace
}  // namespace rux::tools
