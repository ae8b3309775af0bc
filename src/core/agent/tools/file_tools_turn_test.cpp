// The file tools in a whole agent turn: the loopback model server asks for tool calls,
// and the test reads the `tool_result` blocks it receives in the next request and the
// reply the turn stores. Organisation o1 and its owner u1; the conversation c1 lies in
// space w1 "Team", which u1 administers; space w3 "Far" is not connected to it.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "core/agent/model/anthropic_client.hpp"
#include "core/agent/tools/testing/file_tool_spaces.hpp"
#include "core/agent/turn/conversation_runs.hpp"
#include "core/agent/turn/turn_jobs_registration.hpp"
#include "core/blob/memory_blob_store.hpp"
#include "core/domain/files/folder_operations.hpp"
#include "core/identity/testing/hosted_setup.hpp"
#include "core/jobs/testing/job_test_support.hpp"
#include "core/store/conversation_store.hpp"
#include "fake_model_server.hpp"

namespace rux::tools {
namespace {

using namespace std::chrono_literals;
namespace fm = fake_model;

constexpr const char* kModel = "claude-sonnet-5-5";

class FileToolsTurn : public jobs::testing::JobRunFixture {
 protected:
  FileToolsTurn() {
    hosted_.settings().installation_models = {kModel};
    hosted_.state.blobs = std::make_shared<blob::MemoryBlobStore>();
    app_ = std::make_shared<AppState>(hosted_.state);
    app_->job_queue = queue_;
    auto registry = std::make_shared<jobs::JobRegistry>();
    turn::TurnServices services;
    services.hub = std::make_shared<turn::NumberingStreamHub>();
    services.model = std::make_shared<AnthropicClient>(
        "key-1", server_.base_url(),
        AnthropicClientOptions{.connect_timeout = 10'000ms, .read_timeout = 30'000ms,
                               .sleeper = std::make_shared<ManualSleeper>()});
    EXPECT_TRUE(turn::register_turn_jobs(*registry, std::move(services)));
    app_->job_registry = registry;
    inputs_.registry = registry;
    inputs_.app_context = app_;

    testing::add_admin_space(*app_, "w1", "Team");
    testing::add_admin_space(*app_, "w3", "Far");
    principal_ = *load_user_principal(*app_, std::nullopt, "o1", "u1");

    ConversationRecord c;
    c.id = "c1";
    c.organisation_id = "o1";
    c.user_id = "u1";
    c.workspace_id = "w1";
    c.title = "Chat";
    c.created_at = c.updated_at = hosted_.clock->now();
    c.message_count = 1;
    EXPECT_TRUE(app_->stores.conversations->create_conversation(c, {}));
    ChatMessage posted;
    posted.id = "m-posted";
    posted.role = ChatRole::User;
    posted.parts = {TextPart{"Read my notes"}};
    posted.author = ActorRef{ActorKind::User, "u1"};
    posted.created_at = c.created_at;
    EXPECT_TRUE(app_->stores.conversations->append_message(
        "o1", "c1",
        StoredMessage{posted.id, 0, posted.created_at, posted.serialize(),
                      R"([{"role":"user","content":[{"type":"text","text":"Read my notes"}]}])"}));
  }

  std::string upload(const char* space, const char* name, const std::string& bytes) {
    return testing::upload_file(*app_, principal_, space, name, bytes);
  }

  void run_turn() {
    jobs::NewJob job;
    job.job_type = "agent.turn";
    jobs::AgentTurnPayload payload;
    payload.organisation_id = "o1";
    payload.user_id = "u1";
    payload.conversation_id = "c1";
    payload.model = kModel;
    job.payload = jobs::payload_value(payload);
    job.organisation_id = "o1";
    job.resource_id = "c1";
    auto done = queue_->enqueue(job);
    ASSERT_TRUE(done);
    ASSERT_FALSE(*app_->stores.conversations->start_run("o1", "c1", store::StoredClaim{done->job_id, {}, {}}));
    auto got = transport_->claim_deliveries("agent.turn", JobPriority::Normal, 1, 0ns);
    ASSERT_TRUE(got && got->size() == 1);
    auto handler = inputs_.registry->find("agent.turn");
    jobs::run_one_job(inputs_, handler, handler->policy(), got->front());
  }

  ChatMessage reply() {
    auto at1 = app_->stores.conversations->message_at_seq("o1", "c1", 1);
    EXPECT_TRUE(at1 && *at1);
    auto chat = ChatMessage::deserialize((*at1)->chat_json);
    EXPECT_TRUE(chat);
    return chat ? *chat : ChatMessage{};
  }

  rux::testing::HostedSetup hosted_;
  std::shared_ptr<AppState> app_;
  Principal principal_;
  fm::FakeModelServer server_{"key-1"};
};

TEST_F(FileToolsTurn, TheModelReadsAFileAndItsInfoThroughToolCalls) {
  const std::string ten = upload("w1", "ten.txt", "0123456789");
  server_.push(fm::tool_call_reply(
      {{"t1", "read_file", {R"({"file_id":")" + ten + R"(","offset":3,"max_chars":5})"}},
       {"t2", "get_file_info", {R"({"file_id":")" + ten + R"(","limit":1})"}},
       {"t3", "read_file", {R"({"file_id":")" + ten + R"(","workspace_id":"nope"})"}},
       {"t4", "check_file", {R"({"file_id":")" + ten + R"("})"}}}));
  server_.push(fm::text_reply({"Done."}));
  run_turn();

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  const boost::json::value second = boost::json::parse(requests[1].body);
  const boost::json::array& results = second.at("messages").as_array().back().at("content").as_array();
  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(results[0].at("content"),
            boost::json::value(R"({"file_id":")" + ten + R"(","link":"rux-file:)" + ten +
                               R"(@1","name":"ten.txt","next_offset":8,"offset":3,"text":"<file id=\")" + ten +
                               R"(\" name=\"ten.txt\">\n34567\n</file>","truncated":true,"version":1})"));
  EXPECT_FALSE(results[0].as_object().contains("is_error"));
  EXPECT_EQ(results[1].at("content"),
            R"({"error":{"code":"invalid_input","message":"Invalid tool input: unknown field `limit`, expected `file_id` or `workspace_id`"}})");
  EXPECT_EQ(results[2].at("content"), R"({"error":{"code":"not_found","message":"No connected space with this id"}})");
  EXPECT_EQ(results[3].at("content"), R"({"error":{"code":"unknown_tool","message":"Unknown tool check_file"}})");

  // The stored call names the file it read.
  const ChatMessage stored = reply();
  const auto& read = std::get<ToolCallPart>(stored.parts.at(0));
  EXPECT_EQ(read.summary, "Read ten.txt");
  EXPECT_EQ(read.files, (std::vector<FileRef>{{ten, 1, "ten.txt", "/ten.txt", std::nullopt}}));
}

TEST_F(FileToolsTurn, ListingAndFindingFilesAreStoredWithTheirSummaries) {
  auto folder = files_create_folder(*app_, principal_, "o1", "w1", std::nullopt, "Archive");
  ASSERT_TRUE(folder);
  const std::string report = upload("w1", "report.pdf", "%PDF-1.7\nbody");
  server_.push(fm::tool_call_reply({{"t1", "list_files", {"{}"}}, {"t2", "search_files", {R"({"query":"rep"})"}}}));
  server_.push(fm::text_reply({"Found it."}));
  run_turn();

  const boost::json::value second = boost::json::parse(server_.requests().at(1).body);
  const boost::json::array& results = second.at("messages").as_array().back().at("content").as_array();
  const boost::json::value listed = boost::json::parse(results.at(0).at("content").as_string());
  const boost::json::array& entries = listed.at("entries").as_array();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].at("kind"), "folder");
  EXPECT_FALSE(entries[0].as_object().contains("version") || entries[0].as_object().contains("link"));
  EXPECT_EQ(entries[1].at("version"), 1);
  EXPECT_EQ(entries[1].at("link"), boost::json::value("rux-file:" + report + "@1"));
  const boost::json::value found = boost::json::parse(results.at(1).at("content").as_string());
  EXPECT_EQ(found.at("matches").at(0).at("name"), "report.pdf");

  const ChatMessage stored = reply();
  EXPECT_EQ(std::get<ToolCallPart>(stored.parts.at(0)).summary, "Listed 2 entries");
  EXPECT_EQ(std::get<ToolCallPart>(stored.parts.at(1)).summary, "Found 1 match(es)");
}

TEST_F(FileToolsTurn, AReplyLinkToAReadableFileIsKept) {
  const std::string notes = upload("w1", "notes.md", "# Notes");
  const std::string far = upload("w3", "far.md", "# Far");
  server_.push(fm::text_reply({"See [the notes](rux-file:" + notes + "@1) and [that](rux-file:" + far + "@1)."}));
  run_turn();
  EXPECT_EQ(reply().file_links, (std::vector<FileRef>{{notes, 1, "notes.md", "/notes.md", std::nullopt}}));
}

}  // namespace
}  // namespace rux::tools
