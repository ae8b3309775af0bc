// The model loop over an in-process model client: how a stream becomes reply parts,
// thinking and events, how each stop reason ends a step, and when the loop compacts.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "base/sleeper.hpp"
#include "core/agent/tools/tool_definitions.hpp"
#include "core/agent/turn/model_loop.hpp"
#include "core/agent/turn/testing/fake_model_client.hpp"

namespace rux::turn {
namespace {

using testing::FakeModelClient;

std::string q(std::string_view s) { return boost::json::serialize(boost::json::value(boost::json::string(s))); }
std::string start() {
  return R"({"type":"message_start","message":{"id":"m","usage":{"input_tokens":5,"output_tokens":1}}})";
}
std::string open(int i, std::string_view block) {
  return R"({"type":"content_block_start","index":)" + std::to_string(i) + R"(,"content_block":)" + std::string(block) + "}";
}
std::string delta(int i, std::string_view d) {
  return R"({"type":"content_block_delta","index":)" + std::to_string(i) + R"(,"delta":)" + std::string(d) + "}";
}
std::string text(int i, std::string_view t) { return delta(i, R"({"type":"text_delta","text":)" + q(t) + "}"); }
std::string thinking(int i, std::string_view t) {
  return delta(i, R"({"type":"thinking_delta","thinking":)" + q(t) + "}");
}
std::string input(int i, std::string_view j) {
  return delta(i, R"({"type":"input_json_delta","partial_json":)" + q(j) + "}");
}
std::string close(int i) { return R"({"type":"content_block_stop","index":)" + std::to_string(i) + "}"; }
std::string stop_reason(std::string_view r) {
  return R"({"type":"message_delta","delta":{"stop_reason":)" + q(r) + R"(},"usage":{"output_tokens":9}})";
}
std::string end() { return R"({"type":"message_stop"})"; }

std::vector<std::string> text_answer(std::string_view t, std::string_view reason = "end_turn") {
  return {start(), open(0, R"({"type":"text","text":""})"), text(0, t), close(0), stop_reason(reason), end()};
}
std::vector<std::string> tool_answer(std::string_view reason, std::string_view json = R"({"a":1})") {
  return {start(), open(0, R"({"type":"tool_use","id":"t1","name":"probe","input":{}})"), input(0, json), close(0),
          stop_reason(reason), end()};
}

struct LoopRun {
  std::shared_ptr<FakeModelClient> client = std::make_shared<FakeModelClient>();
  std::shared_ptr<ManualSleeper> sleeper = std::make_shared<ManualSleeper>();
  std::vector<AgentStreamEvent> events;
  ModelLoopState state;
  std::stop_source stop;
  ModelLoopInput input;

  LoopRun() {
    input.client = client.get();
    input.model = "claude-sonnet-5-5";
    input.send = [this](AgentStreamEvent e) { events.push_back(std::move(e)); };
    input.stop = stop.get_token();
    input.sleeper = sleeper;
    state.messages.push_back(boost::json::parse(R"({"role":"user","content":"hi"})"));
  }
  std::expected<void, TurnFailure> run() { return run_model_loop(input, state); }
};

TEST(ModelLoop, StopReasonsEndTheTurnOrGoOn) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> answers;
    std::optional<TurnFailure> failure;
    std::size_t history;  // messages after the loop (one before it)
    std::size_t calls;
  };
  const std::vector<Case> cases{
      {"end_turn", {text_answer("Hi")}, std::nullopt, 2, 1},
      {"refusal discards the message",
       {text_answer("No", "refusal")},
       TurnFailure{"refused", "The assistant declined to continue with this request."},
       1,
       1},
      {"max_tokens inside a tool call",
       {tool_answer("max_tokens")},
       TurnFailure{"max_tokens", "The response was cut off before a tool call finished."},
       1,
       1},
      {"max_tokens in text ends well", {text_answer("Hi", "max_tokens")}, std::nullopt, 2, 1},
      {"tool_use without a tool call ends well", {text_answer("Hi", "tool_use")}, std::nullopt, 2, 1},
      {"pause_turn goes on", {text_answer("A", "pause_turn"), text_answer("B")}, std::nullopt, 3, 2},
      {"tool calls answered, then the next step",
       {tool_answer("tool_use"), text_answer("done")},
       std::nullopt,
       4,
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopRun r;
    for (const auto& a : c.answers) r.client->push(a);
    auto outcome = r.run();
    if (c.failure) {
      ASSERT_FALSE(outcome);
      EXPECT_EQ(outcome.error(), *c.failure);
    } else {
      EXPECT_TRUE(outcome);
    }
    EXPECT_EQ(r.state.messages.size(), c.history);
    EXPECT_EQ(r.client->requests().size(), c.calls);
  }
}

TEST(ModelLoop, StepLimitCountsModelCalls) {
  LoopRun none;
  none.input.step_limit = 0;
  EXPECT_EQ(none.run().error().code, "iteration_limit");
  EXPECT_TRUE(none.client->requests().empty());

  LoopRun one;
  one.input.step_limit = 1;
  one.client->push(text_answer("A", "pause_turn"));
  auto outcome = one.run();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), (TurnFailure{"iteration_limit", "The assistant took too many steps and was stopped."}));
  EXPECT_EQ(one.client->requests().size(), 1u);
}

TEST(ModelLoop, ThinkingBetweenTextsStartsANewPart) {
  LoopRun r;
  r.client->push(std::vector<std::string>{
      start(), open(0, R"({"type":"text","text":""})"), text(0, "One"), close(0),
      open(1, R"({"type":"thinking","thinking":""})"), thinking(1, "  hmm "), close(1),
      open(2, R"({"type":"text","text":""})"), text(2, "Two"), text(2, "!"), close(2), stop_reason("end_turn"), end()});
  ASSERT_TRUE(r.run());
  ASSERT_EQ(r.state.reply_parts.size(), 2u);
  EXPECT_EQ(std::get<TextPart>(r.state.reply_parts[0]).text, "One");
  EXPECT_EQ(std::get<TextPart>(r.state.reply_parts[1]).text, "Two!");
  ASSERT_EQ(r.state.reply_thinking.size(), 1u);
  EXPECT_EQ(r.state.reply_thinking[0].text, "hmm");
  EXPECT_EQ(r.state.reply_thinking[0].before_part, 1u);
  // text, thinking, text, text
  ASSERT_EQ(r.events.size(), 4u);
  EXPECT_EQ(std::get<AgentThinking>(r.events[1]).text, "hmm");
}

TEST(ModelLoop, BrokenToolInputIsKeptRawAndAnsweredWithAnError) {
  LoopRun r;
  r.client->push(tool_answer("tool_use", R"({"a":)"));
  r.client->push(text_answer("ok"));
  ASSERT_TRUE(r.run());
  const auto& call = r.state.messages[1].at("content").as_array()[0];
  EXPECT_EQ(call.at("input"), boost::json::parse(R"({"INVALID_JSON":"{\"a\":"})"));
  const auto& result = r.state.messages[2].at("content").as_array()[0];
  EXPECT_EQ(result.at("tool_use_id"), "t1");
  EXPECT_EQ(result.at("is_error"), true);
}

TEST(ModelLoop, OffersOnlyTheToolsItsDispatcherRuns) {
  LoopRun r;
  r.input.tools = tools::catalogue_tool_lists();
  r.input.switches = PromptSwitches{.channel_text = std::nullopt, .web_search = true, .web_fetch = true,
                                    .people = true, .teams = false, .asks = true, .help = true, .collections = false};
  r.input.dispatcher = &tools::builtin_tool_dispatcher();
  r.client->push(text_answer("Hi"));
  ASSERT_TRUE(r.run());
  const std::vector<ModelRequest> requests = r.client->requests();
  std::vector<std::string> offered;
  for (const auto& t : requests[0].body.at("tools").as_array())
    offered.emplace_back(t.at("name").as_string());
  EXPECT_EQ(offered, (std::vector<std::string>{"list_files", "search_files", "search_workspace", "get_file_info",
                                               "read_file", "quote_message"}));

  LoopRun none;
  none.input.tools = tools::catalogue_tool_lists();
  none.input.switches.people = true;
  none.client->push(text_answer("Hi"));
  ASSERT_TRUE(none.run());
  EXPECT_FALSE(none.client->requests()[0].body.as_object().contains("tools"));
}

TEST(ModelLoop, BlocksBeforeAFallbackKeepOnlyTheirText) {
  LoopRun r;
  r.client->push(std::vector<std::string>{
      start(), open(0, R"({"type":"thinking","thinking":"x"})"), close(0), open(1, R"({"type":"text","text":"kept"})"),
      close(1), open(2, R"({"type":"tool_use","id":"t0","name":"probe","input":{}})"), close(2),
      open(3, R"({"type":"fallback"})"), close(3), open(4, R"({"type":"text","text":"after"})"), close(4),
      stop_reason("end_turn"), end()});
  ASSERT_TRUE(r.run());
  std::vector<std::string> types;
  for (const auto& b : r.state.messages[1].at("content").as_array()) types.emplace_back(b.at("type").as_string());
  EXPECT_EQ(types, (std::vector<std::string>{"text", "fallback", "text"}));
}

TEST(ModelLoop, StreamFailuresBecomeTurnFailures) {
  struct Case {
    const char* name;
    std::vector<std::string> events;
    const char* code;
  };
  std::vector<std::string> no_stop = text_answer("Hi");
  no_stop.pop_back();
  const std::vector<Case> cases{
      {"ended before message_stop", no_stop, "upstream_error"},
      {"overloaded mid-stream",
       {start(), open(0, R"({"type":"text","text":""})"), R"({"type":"error","error":{"type":"overloaded_error","message":"busy"}})"},
       "overloaded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopRun r;
    r.client->push(c.events);
    auto outcome = r.run();
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().code, c.code);
  }
}

TEST(ModelLoop, TooLongConversationIsRetriedOnceWithCompaction) {
  LoopRun r;
  r.input.summariser = "claude-haiku-5-5";
  r.client->push(ModelError::conversation_too_long());
  r.client->push(text_answer("<summary>the gist</summary>"));  // the summary call
  r.client->push(text_answer("answer"));
  ASSERT_TRUE(r.run());
  const auto requests = r.client->requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].body.at("model"), "claude-haiku-5-5");
  ASSERT_EQ(r.state.messages.size(), 3u);
  EXPECT_EQ(r.state.messages[1].at("content").as_array()[0].at("content"), "<summary>the gist</summary>");

  // Once text has streamed, the failure ends the turn.
  LoopRun late;
  late.input.summariser = "claude-haiku-5-5";
  late.client->push(std::vector<std::string>{start(), open(0, R"({"type":"text","text":""})"), text(0, "par")});
  auto outcome = late.run();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(late.client->requests().size(), 1u);
}

TEST(ModelLoop, CancelledRunStopsBeforeTheNextStep) {
  LoopRun r;
  r.stop.request_stop();
  auto outcome = r.run();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), (TurnFailure{"cancelled", "The run was stopped."}));
  EXPECT_TRUE(r.client->requests().empty());
}

// The billing hooks: every model call is recorded, the failed one and the summary
// included, each under a number of its own; the check runs before each call and after
// a summary, and its failure ends the turn before the next call.
TEST(ModelLoop, BillingHooksSeeEveryCallAndCanStopTheNext) {
  struct Recorded {
    std::string source;
    std::uint64_t call;
    std::int64_t output_tokens;
    std::string status;
    bool operator==(const Recorded&) const = default;
  };
  LoopRun r;
  r.input.summariser = "claude-haiku-5-5";
  std::vector<Recorded> recorded;
  int checks = 0;
  std::optional<int> refuse_at;
  r.input.billing.check = [&]() -> std::optional<TurnFailure> {
    ++checks;
    if (refuse_at && checks == *refuse_at) return TurnFailure{"usage_limit_reached", "out of credits"};
    return std::nullopt;
  };
  r.input.billing.record = [&](std::string_view source, std::uint64_t call, const boost::json::object& usage,
                               std::string_view status) {
    const auto* out = usage.if_contains("output_tokens");
    recorded.push_back({std::string(source), call, out ? out->to_number<std::int64_t>() : -1, std::string(status)});
  };
  r.client->push(ModelError::conversation_too_long());
  r.client->push(text_answer("<summary>the gist</summary>"));
  r.client->push(tool_answer("tool_use"));
  r.client->push(text_answer("refused", "refusal"));
  ASSERT_FALSE(r.run());
  EXPECT_EQ(recorded, (std::vector<Recorded>{{"agent_turn", 1, -1, "error"},
                                             {"compaction", 2, 9, "ok"},
                                             {"agent_turn", 3, 9, "ok"},
                                             {"agent_turn", 4, 9, "refused"}}));
  EXPECT_EQ(checks, 4);  // before each of the three steps and after the summary

  LoopRun stopped;
  stopped.input.billing = r.input.billing;
  recorded.clear();
  checks = 0;
  refuse_at = 2;
  stopped.client->push(tool_answer("tool_use"));
  auto outcome = stopped.run();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), (TurnFailure{"usage_limit_reached", "out of credits"}));
  EXPECT_EQ(stopped.client->requests().size(), 1u);
  EXPECT_EQ(recorded.size(), 1u);
}

}  // namespace
}  // namespace rux::turn
