// The dispatcher around every tool call (events, the reply's part, the result block),
// the quote tool it runs itself, what a turn offers, and the reply's file links. The
// fixture is one conversation c1 of organisation o1 with a live message m1, a deleted
// message m-del, and a second conversation c2 holding m-other.
#include <gtest/gtest.h>

#include <map>

#include <boost/json/parse.hpp>

#include "base/json_writer.hpp"
#include "core/agent/model/model_client.hpp"
#include "core/agent/tools/dispatch.hpp"
#include "core/agent/tools/quote_tool.hpp"
#include "core/agent/tools/reply_file_links.hpp"
#include "core/agent/turn/testing/forwarding_conversation_store.hpp"
#include "core/identity/principal.hpp"
#include "core/identity/testing/hosted_setup.hpp"
#include "core/store/conversation_store.hpp"

namespace rux::tools {
namespace {

using Steady = std::chrono::steady_clock;

class CountingStore final : public turn::testing::ForwardingConversationStore {
 public:
  using ForwardingConversationStore::ForwardingConversationStore;
  R<std::vector<StoredMessage>> list_messages(sv o, sv c) override {
    ++lists;
    return ForwardingConversationStore::list_messages(o, c);
  }
  int lists = 0;
};

class ToolFixture : public ::testing::Test {
 protected:
  ToolFixture() {
    counting_ = std::make_shared<CountingStore>(hosted_.state.stores.conversations);
    hosted_.state.stores.conversations = counting_;
    principal_.user.id = "u1";
    principal_.user.organisation_id = "o1";
    add_conversation("c1", "w1");
    add_conversation("c2", "w1");
    add_message("c1", "m1", "Hello there", std::nullopt, {});
    add_message("c1", "m-del", "gone", hosted_.clock->now(), {});
    add_message("c2", "m-other", "elsewhere", std::nullopt, {});
    context_.state = &hosted_.state;
    context_.principal = &principal_;
    context_.workspace_id = "w1";
    context_.conversation_id = "c1";
  }

  void add_conversation(const std::string& id, const std::string& space) {
    ConversationRecord c;
    c.id = id;
    c.organisation_id = "o1";
    c.user_id = "u1";
    c.workspace_id = space;
    c.created_at = c.updated_at = hosted_.clock->now();
    ASSERT_TRUE(hosted_.state.stores.conversations->create_conversation(c, {}));
  }

  void add_message(const std::string& conversation, const std::string& id, const std::string& text,
                   std::optional<Timestamp> deleted, std::vector<ChatPart> extra) {
    ChatMessage m;
    m.id = id;
    m.role = ChatRole::User;
    m.parts = {TextPart{text}};
    for (auto& p : extra) m.parts.push_back(std::move(p));
    m.author = ActorRef{ActorKind::User, "u1"};
    m.created_at = hosted_.clock->now();
    m.deleted_at = deleted;
    ASSERT_TRUE(hosted_.state.stores.conversations->append_message(
        "o1", conversation, StoredMessage{m.id, seq_[conversation]++, m.created_at, m.serialize(), "[]"}));
  }

  ToolUse use(std::string name, std::string_view input_json, std::string id = "t1") {
    boost::json::object block{{"type", "tool_use"}, {"id", id}, {"name", name}, {"input", boost::json::parse(input_json)}};
    return tool_use_of(block);
  }

  rux::testing::HostedSetup hosted_;
  std::shared_ptr<CountingStore> counting_;
  Principal principal_;
  ToolContext context_;
  std::map<std::string, std::int64_t> seq_;
};

using QuoteMessage = ToolFixture;

TEST_F(QuoteMessage, ChecksTheMessageAndEchoesItsIdAsReceived) {
  struct Case {
    const char* name;
    const char* input;
    const char* conversation;
    std::string content;
    const char* summary;
  };
  const std::string not_quotable =
      R"({"error":{"code":"not_quotable","message":"quote must name a message of this conversation that is still in it: use the id of a message of this conversation that wasn't deleted"}})";
  const std::string required = R"({"error":{"code":"invalid_input","message":"message_id is required"}})";
  const std::vector<Case> cases{
      {"a live message", R"({"message_id":"m1"})", "c1", R"({"quoted":"m1"})", "Quoted a message"},
      {"surrounding spaces are echoed", R"({"message_id":"  m1 "})", "c1", R"({"quoted":"  m1 "})",
       "Quoted a message"},
      {"a number", R"({"message_id":5})", "c1", required, "message_id is required"},
      {"no message_id", R"({"id":"m1"})", "c1", required, "message_id is required"},
      {"not an object", R"(["m1"])", "c1", required, "message_id is required"},
      {"spaces only", R"({"message_id":"   "})", "c1", not_quotable, nullptr},
      {"a deleted message", R"({"message_id":"m-del"})", "c1", not_quotable, nullptr},
      {"another conversation's message", R"({"message_id":"m-other"})", "c1", not_quotable, nullptr},
      {"a conversation that is gone", R"({"message_id":"m1"})", "gone",
       R"({"error":{"code":"not_found","message":"this conversation is gone"}})", "this conversation is gone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    context_.conversation_id = c.conversation;
    const ToolOutcome out = run_quote_message(use("quote_message", c.input), context_);
    EXPECT_EQ(out.content, c.content);
    if (c.summary) {
      EXPECT_EQ(out.summary, c.summary);
    }
    EXPECT_EQ(out.is_error, c.content.starts_with(R"({"error")"));
    EXPECT_TRUE(out.files.empty());
    EXPECT_FALSE(out.view);
  }
}

using Dispatch = ToolFixture;

TEST_F(Dispatch, AnnouncesRecordsAndAnswersEveryCall) {
  ToolDispatcher dispatcher;
  dispatcher.register_runner("probe", [](const ToolUse& u, const ToolContext&) {
    RunnerAnswer a;
    a.outcome = tool_output(false, boost::json::string("seen " + u.raw), "Probed");
    a.outcome.files = {FileRef{"f1", 2, "a.md", "/a.md", std::nullopt}};
    a.outcome.invalidates = {InvalidatedResource::Entries};
    a.outcome.images = {boost::json::parse(R"({"type":"image"})")};
    a.sources = {WebSource{"https://example.test/", "Example"}};
    a.ends_turn = true;
    return a;
  });
  std::vector<AgentStreamEvent> events;
  std::vector<ChatPart> parts{TextPart{"before"}};
  const SendToolEvent send = [&](AgentStreamEvent e) { events.push_back(std::move(e)); };
  Steady::time_point t{};
  const auto now = [&] { return t += std::chrono::milliseconds(1500); };  // each reading 1.5 s later

  const DispatchResult probed =
      dispatch_tool_call(dispatcher, use("probe", R"({"b":1,"a":2})"), context_, parts, send, now);
  EXPECT_TRUE(probed.ends_turn);
  EXPECT_EQ(to_json_text(probed.block, KeyOrder::Insertion),
            R"({"type":"tool_result","tool_use_id":"t1","content":[{"type":"text","text":"seen {\"b\":1,\"a\":2}"},{"type":"image"}]})");

  const DispatchResult unknown = dispatch_tool_call(dispatcher, use("web_search", R"({"query":"x"})", "t2"), context_,
                                                    parts, send, now);
  EXPECT_FALSE(unknown.ends_turn);
  EXPECT_EQ(to_json_text(unknown.block, KeyOrder::Insertion),
            R"({"type":"tool_result","tool_use_id":"t2","content":"{\"error\":{\"code\":\"unknown_tool\",\"message\":\"Unknown tool web_search\"}}","is_error":true})");

  const DispatchResult broken = dispatch_tool_call(dispatcher, use("probe", R"({"INVALID_JSON":"{\"a\":"})", "t3"),
                                                   context_, parts, send, now);
  EXPECT_FALSE(broken.ends_turn);  // the runner never ran
  EXPECT_EQ(broken.block.at("content"), R"({"INVALID_JSON":"{\"a\":"})");
  EXPECT_EQ(broken.block.at("is_error"), true);

  // Events: each call's tool_call, then its tool_result, before the next call's.
  ASSERT_EQ(events.size(), 6u);
  const auto& call = std::get<AgentToolCall>(events[0]);
  EXPECT_EQ(call.name, "probe");
  EXPECT_EQ(to_json_text(call.input, KeyOrder::Insertion), R"({"b":1,"a":2})");
  const auto& result = std::get<AgentToolResult>(events[1]);
  EXPECT_EQ(result.id, "t1");
  EXPECT_EQ(result.summary, "Probed");
  EXPECT_EQ(result.invalidates, std::vector<InvalidatedResource>{InvalidatedResource::Entries});
  EXPECT_EQ(result.files.size(), 1u);
  EXPECT_EQ(result.sources.size(), 1u);
  EXPECT_EQ(std::get<AgentToolCall>(events[2]).id, "t2");
  EXPECT_EQ(std::get<AgentToolResult>(events[3]).status, ToolCallStatus::Error);
  EXPECT_EQ(std::get<AgentToolResult>(events[5]).summary, "The tool input was not valid JSON");

  // Parts: one per call after what the reply held, timed by the injected clock.
  ASSERT_EQ(parts.size(), 4u);
  const auto& probed_part = std::get<ToolCallPart>(parts[1]);
  EXPECT_EQ(probed_part.status, ToolCallStatus::Ok);
  EXPECT_EQ(probed_part.summary, "Probed");
  EXPECT_EQ(probed_part.files.size(), 1u);
  EXPECT_EQ(probed_part.sources.size(), 1u);
  EXPECT_EQ(probed_part.duration_ms, 1500u);
  const auto& broken_part = std::get<ToolCallPart>(parts[3]);
  EXPECT_EQ(broken_part.status, ToolCallStatus::Error);
  EXPECT_EQ(to_json_text(broken_part.input, KeyOrder::Insertion), R"({"INVALID_JSON":"{\"a\":"})");
}

TEST_F(Dispatch, ATurnOffersOnlyTheToolsItRuns) {
  ModelRequest request;
  request.body = boost::json::parse(
      R"({"model":"m","tools":[{"name":"list_files"},{"name":"quote_message"},{"name":"web_search"}]})");
  keep_offered_tools(request, builtin_tool_dispatcher());
  EXPECT_EQ(to_json_text(request.body, KeyOrder::Insertion),
            R"({"model":"m","tools":[{"name":"list_files"},{"name":"quote_message"}]})");

  keep_offered_tools(request, ToolDispatcher{});
  EXPECT_EQ(to_json_text(request.body, KeyOrder::Insertion), R"({"model":"m"})");
}

using ReplyFileLinks = ToolFixture;

TEST_F(ReplyFileLinks, LinksResolveToTheFilesTheConversationNamed) {
  ToolCallPart read;
  read.id = "t1";
  read.name = "read_file";
  read.files = {FileRef{"f1", 7, "a.md", "/a.md", std::nullopt}, FileRef{"f1", 9, "later.md", "/l.md", std::nullopt}};
  const std::vector<ChatPart> parts{
      read, TextPart{"[a](rux-file:f1@2) [a](rux-file:f1) [again](rux-file:f1@2) [zero](rux-file:f1@0) "
                     "[neg](rux-file:f1@-3) [long](rux-file:f1@12345678901) [none](rux-file:) [bad](rux-file:f/1) "
                     "![img](rux-file:f1@3) [ ](rux-file:f1@4) `[code](rux-file:f1@5)`"}};
  ConversationRecord c1 = **hosted_.state.stores.conversations->get_conversation("o1", "c1");
  const std::vector<FileRef> links = reply_file_links(hosted_.state, parts, c1, FileReach{});
  EXPECT_EQ(links, (std::vector<FileRef>{FileRef{"f1", 2, "a.md", "/a.md", std::nullopt},
                                         FileRef{"f1", std::nullopt, "a.md", "/a.md", std::nullopt}}));
  EXPECT_EQ(counting_->lists, 0);  // the reply's own tool call named the file
}

TEST_F(ReplyFileLinks, OtherFilesComeFromHistoryOrTheSpacesReached) {
  ToolCallPart earlier;
  earlier.id = "t0";
  earlier.name = "list_files";
  earlier.files = {FileRef{"old", std::nullopt, "old.md", "/old.md", std::nullopt}};
  add_message("c1", "m-tool", "listed", std::nullopt, {earlier});

  std::string text;
  for (int i = 0; i < 21; ++i) text += "[x](rux-file:n" + std::to_string(i) + ") ";
  text += "[o](rux-file:old@3) [n](rux-file:n0@4) [w](rux-file:w2file)";
  int space_lists = 0;
  std::vector<std::string> lookups;
  FileReach reach;
  reach.connected_spaces = [&](std::string_view space) -> Result<std::vector<std::string>> {
    ++space_lists;
    EXPECT_EQ(space, "w1");
    return std::vector<std::string>{"w2"};
  };
  reach.load_entry = [&](std::string_view space, std::string_view id) -> Result<std::optional<FileRef>> {
    lookups.push_back(std::string(space) + "/" + std::string(id));
    if (id == "n0" && space == "w1") return FileRef{"n0", std::nullopt, "zero.md", "/zero.md", std::nullopt};
    if (id == "w2file" && space == "w2") return FileRef{"w2file", std::nullopt, "far.md", "/far.md", std::nullopt};
    if (id == "n5") return std::unexpected(AppError::internal());
    return std::optional<FileRef>{};
  };
  ConversationRecord c1 = **hosted_.state.stores.conversations->get_conversation("o1", "c1");
  const std::vector<FileRef> links = reply_file_links(hosted_.state, {TextPart{text}}, c1, reach);

  // n0 as linked and with version 4; the 21st id (n20) and w2file, a 22nd, are past the limit.
  EXPECT_EQ(links, (std::vector<FileRef>{FileRef{"n0", std::nullopt, "zero.md", "/zero.md", std::nullopt},
                                         FileRef{"n0", 4, "zero.md", "/zero.md", std::nullopt}}));
  EXPECT_EQ(counting_->lists, 1);
  EXPECT_EQ(space_lists, 1);
  // Each id looked up once, in both spaces unless found in the first.
  EXPECT_EQ(std::count(lookups.begin(), lookups.end(), "w1/n0"), 1);
  EXPECT_EQ(std::count(lookups.begin(), lookups.end(), "w2/n0"), 0);
  EXPECT_EQ(std::count(lookups.begin(), lookups.end(), "w2/n1"), 1);
  EXPECT_EQ(std::count(lookups.begin(), lookups.end(), "w1/n20"), 0);

  const std::vector<FileRef> few =
      reply_file_links(hosted_.state, {TextPart{"[o](rux-file:old@3) [w](rux-file:w2file)"}}, c1, reach);
  EXPECT_EQ(few, (std::vector<FileRef>{FileRef{"old", 3, "old.md", "/old.md", std::nullopt},
                                       FileRef{"w2file", std::nullopt, "far.md", "/far.md", std::string("w2")}}));
}

}  // namespace
}  // namespace rux::tools
