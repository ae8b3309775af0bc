// The model client against the loopback fake provider: what it sends, how it retries
// (waits counted by a sleeper that does not sleep), how it names failures, and how it
// reads streams that arrive in odd pieces. Time limits are set in milliseconds so the
// stall cases end quickly; no test sleeps.
#include "core/agent/model/anthropic_client.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "base/sleeper.hpp"
#include "fake_model_server.hpp"

namespace rux {
namespace {

using namespace std::chrono_literals;
using fake_model::FakeModelServer;
using fake_model::Reply;

constexpr std::string_view kKey = "sk-test-key-1";

ModelRequest request(std::vector<std::string> betas = {}) {
  ModelRequest r;
  r.body = boost::json::parse(R"({"model":"claude-sonnet-5-5","max_tokens":10,"stream":true,"messages":[]})");
  r.betas = std::move(betas);
  return r;
}

struct Fixture {
  FakeModelServer server{std::string(kKey)};
  std::shared_ptr<ManualSleeper> sleeper = std::make_shared<ManualSleeper>();

  AnthropicClient client(std::string_view key = kKey, std::chrono::milliseconds read_timeout = 300'000ms) {
    return AnthropicClient(std::string(key), server.base_url() + "//",
                           AnthropicClientOptions{.connect_timeout = 10'000ms, .read_timeout = read_timeout, .sleeper = sleeper});
  }
};

// Every item of a stream, events described briefly, errors by their text.
std::vector<std::string> drain(ModelEventStream& stream) {
  std::vector<std::string> out;
  while (auto item = stream.next()) {
    if (!*item) {
      out.push_back("error: " + item->error().text());
    } else if (const auto* text = (*item)->delta ? std::get_if<TextDelta>(&*(*item)->delta) : nullptr) {
      out.push_back("text: " + text->text);
    } else {
      out.push_back("event " + std::to_string((*item)->event.index()));
    }
  }
  return out;
}

TEST(AnthropicClient, PostsTheRequestWithItsHeadersAndReadsTheStream) {
  Fixture f;
  f.server.push(fake_model::text_reply({"Hel", "lo"}));
  const AnthropicClient client = f.client();
  auto stream = client.stream(request({"a-1", "b-2"}), {});
  ASSERT_TRUE(stream) << stream.error().text();
  EXPECT_EQ(drain(**stream), (std::vector<std::string>{"event 0", "event 1", "event 6", "text: Hel", "text: lo", "event 3",
                                                       "event 4", "event 5"}));
  const auto requests = f.server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/v1/messages");
  EXPECT_TRUE(r.key_matched);
  EXPECT_EQ(r.header("anthropic-version"), "2023-06-01");
  EXPECT_EQ(r.header("content-type"), "application/json");
  EXPECT_EQ(r.header("accept"), "text/event-stream");
  EXPECT_EQ(r.header("anthropic-beta"), "a-1,b-2");
  EXPECT_EQ(r.body, R"({"model":"claude-sonnet-5-5","max_tokens":10,"stream":true,"messages":[]})");
  // Our headers go in their fixed order.
  std::vector<std::string> ours;
  for (const auto& [name, value] : r.headers) {
    if (name == "anthropic-version" || name == "content-type" || name == "accept" || name == "anthropic-beta") {
      ours.push_back(name);
    }
  }
  EXPECT_EQ(ours, (std::vector<std::string>{"anthropic-version", "content-type", "accept", "anthropic-beta"}));

  // No betas, no header.
  f.server.push(fake_model::text_reply({"x"}));
  ASSERT_TRUE(client.stream(request(), {}));
  EXPECT_EQ(f.server.requests().at(1).header("anthropic-beta"), std::nullopt);
}

TEST(AnthropicClient, RefusesWithoutSendingAnything) {
  Fixture f;
  ModelRequest routed = request();
  routed.route = ForeignProvider::VertexAi;
  auto r = f.client().stream(routed, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "a model call for the Vertex AI can't go to Claude's endpoints");
  EXPECT_EQ(map_provider_error(r.error()), "agent_unavailable");

  for (const std::string_view key : {"has space", "", "k\xc3\xa9y", "line\nbreak"}) {
    auto bad = f.client(key).stream(request(), {});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind, ModelError::Kind::Network);
    EXPECT_EQ(bad.error().text().find(key.empty() ? "\x01" : key), std::string::npos);
  }
  const AnthropicClient remote("k", "http://example.com", {});
  auto plain_http = remote.stream(request(), {});
  ASSERT_FALSE(plain_http);
  EXPECT_EQ(plain_http.error().kind, ModelError::Kind::Network);
  EXPECT_TRUE(f.server.requests().empty());
}

TEST(AnthropicClient, RetriesRetryableStatusesWithTheServerOrBackOffWait) {
  struct Case {
    std::vector<Reply> replies;
    std::vector<std::chrono::nanoseconds> waits;
    std::string_view outcome;  // "ok" or the error's text
  };
  const auto r429 = [](std::string after) {
    return fake_model::error_reply(429, "rate_limit_error", "slow down", {{"retry-after", std::move(after)}});
  };
  const Case cases[] = {
      {{r429("3"), fake_model::text_reply({"x"})}, {3s}, "ok"},
      {{r429("120"), fake_model::text_reply({"x"})}, {30s}, "ok"},
      {{r429("Wed, 21 Oct 2026 07:28:00 GMT"), r429("junk"), fake_model::text_reply({"x"})}, {1s, 2s}, "ok"},
      {{r429("1"), r429("1"), r429("1")}, {1s, 1s}, "rate limited by the model provider"},
      {{fake_model::error_reply(429, "rate_limit_error", "your credit balance is too low")},
       {},
       "the model provider's spend or credit limit was reached: your credit balance is too low"},
      {{fake_model::error_reply(408, "timeout", "t"), fake_model::error_reply(529, "overloaded_error", "o"),
        fake_model::text_reply({"x"})},
       {1s, 2s},
       "ok"},
      {{fake_model::raw_reply(503, "text/html", "<html>down</html>"), fake_model::raw_reply(503, "text/html", "<html>down</html>"),
        fake_model::raw_reply(503, "text/html", "<html>down</html>")},
       {1s, 2s},
       "model provider error 503: <html>down</html>"},
      {{fake_model::error_reply(400, "invalid_request_error", "prompt is too long: 1 tokens")},
       {},
       "the conversation no longer fits the model's context window"},
      {{fake_model::error_reply(404, "not_found_error", "model: claude-x")},
       {},
       "anthropic answered 404 not_found_error: model: claude-x"},
      {{fake_model::error_reply(400, "billing_error", "add credits")},
       {},
       "the model provider's spend or credit limit was reached: add credits"},
      {{fake_model::error_reply(402, "payment_required", "pay")}, {}, "the model provider's spend or credit limit was reached: pay"},
      {{fake_model::error_reply(403, "permission_error", "not for this key")},
       {},
       "anthropic answered 403 permission_error: not for this key"},
      {{fake_model::raw_reply(413, "text/plain", "too large")}, {}, "the conversation no longer fits the model's context window"},
      {{fake_model::error_reply(422, "invalid_request_error", "bad field")},
       {},
       "anthropic answered 422 invalid_request_error: bad field"},
  };
  for (const Case& c : cases) {
    Fixture f;
    for (const Reply& r : c.replies) f.server.push(r);
    auto got = f.client().stream(request(), {});
    EXPECT_EQ(got ? std::string("ok") : got.error().text(), c.outcome);
    EXPECT_EQ(f.sleeper->waits(), c.waits) << c.outcome;
  }
}

TEST(AnthropicClient, AWrongKeyIsADetailedAuthenticationFailure) {
  Fixture f;
  auto got = f.client("sk-wrong").stream(request(), {});
  ASSERT_FALSE(got);
  EXPECT_EQ(map_provider_error(got.error()), "provider_auth_failed");
  EXPECT_EQ(got.error().text(), "anthropic answered 401 authentication_error: invalid x-api-key");
  const auto requests = f.server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_FALSE(requests[0].key_matched);
  EXPECT_TRUE(f.sleeper->waits().empty());
}

TEST(AnthropicClient, ConnectionFailuresAreRetriedThenNetwork) {
  auto sleeper = std::make_shared<ManualSleeper>();
  std::string url;
  {
    FakeModelServer gone{"k"};
    url = gone.base_url();
  }  // nothing listens there now
  const AnthropicClient client("k", url, {.sleeper = sleeper});
  auto got = client.stream(request(), {});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, ModelError::Kind::Network);
  EXPECT_EQ(map_provider_error(got.error()), "provider_unreachable");
  EXPECT_EQ(sleeper->waits(), (std::vector<std::chrono::nanoseconds>{1s, 2s}));
}

TEST(AnthropicClient, OddStreamsReadAsTheirEvents) {
  const std::vector<std::string> events = fake_model::text_events({"h\xc3\xa9", "\xe2\x80\xa6!"});
  const std::vector<std::string> want = {"event 0", "event 1", "event 6", "text: h\xc3\xa9", "text: \xe2\x80\xa6!",
                                         "event 3", "event 4", "event 5"};
  for (const std::size_t piece : {1u, 2u, 3u, 7u, 64u}) {
    Fixture f;
    Reply split;
    split.pieces = fake_model::split_every(fake_model::with_crlf(events), piece);
    f.server.push(split);
    auto stream = f.client().stream(request(), {});
    ASSERT_TRUE(stream);
    EXPECT_EQ(drain(**stream), want) << "pieces of " << piece;
  }
}

TEST(AnthropicClient, EveryEventKindAndStopReasonReaches) {
  for (const std::string_view stop : {"end_turn", "max_tokens", "tool_use", "stop_sequence", "pause_turn", "refusal"}) {
    Fixture f;
    Reply all;
    all.pieces = fake_model::every_event(stop);
    f.server.push(all);
    auto stream = f.client().stream(request(), {});
    ASSERT_TRUE(stream);
    std::vector<std::size_t> kinds;
    std::optional<std::string> stop_reason;
    std::vector<std::size_t> delta_kinds;
    while (auto item = (*stream)->next()) {
      ASSERT_TRUE(*item) << item->error().text();
      kinds.push_back((*item)->event.index());
      if ((*item)->delta) delta_kinds.push_back((*item)->delta->index());
      if (const auto* m = std::get_if<stream::MessageDelta>(&(*item)->event)) {
        stop_reason = m->delta.stop_reason;
        ASSERT_TRUE(m->usage);
        EXPECT_EQ(boost::json::parse(m->usage->text).at("output_tokens").as_int64(), 42);
      }
    }
    EXPECT_EQ(kinds, (std::vector<std::size_t>{0, 1, 2, 2, 3, 6, 1, 2, 2, 3, 1, 2, 2, 2, 3, 8, 4, 5}));
    EXPECT_EQ(delta_kinds, (std::vector<std::size_t>{1, 2, 3, 3, 4, 5, 6}));
    EXPECT_EQ(stop_reason, std::string(stop));
  }
}

TEST(AnthropicClient, FaultsInsideTheStreamAreItemsAndReadingGoesOn) {
  Fixture f;
  Reply faulty;
  faulty.pieces = {
      ": keep-alive comment\n\n",
      "data: {not json}\n\n",
      fake_model::sse(R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})"),
      fake_model::sse(R"({"type":"error","error":{"type":"invalid_request_error","message":"bad 10.0.0.5."}})"),
      fake_model::sse(R"({"type":"brand_new_event","x":1})"),
      fake_model::sse(R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"still here"}})"),
      "data: {\"type\":\"message_stop\"}\n",  // no final blank line: never dispatched
  };
  f.server.push(faulty);
  auto stream = f.client().stream(request(), {});
  ASSERT_TRUE(stream);
  const auto items = drain(**stream);
  ASSERT_EQ(items.size(), 5u);
  EXPECT_TRUE(items[0].starts_with("error: stream error: unparseable event: ")) << items[0];
  EXPECT_EQ(items[1], "error: the model provider is overloaded");
  EXPECT_EQ(items[2], "error: stream error: invalid_request_error: bad 10.0.0.0.");
  EXPECT_EQ(items[3], "event 8");
  EXPECT_EQ(items[4], "text: still here");
}

TEST(AnthropicClient, AStallEndsAtTheReadLimitAndAStopEndsAtOnce) {
  {
    // Accepted, then silence: retried as a time-out, then a network failure.
    Fixture f;
    Reply silent;
    silent.no_answer = true;
    f.server.set_default(silent);
    auto got = f.client(kKey, 100ms).stream(request(), {});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, ModelError::Kind::Network);
    EXPECT_EQ(f.server.requests().size(), 3u);
    f.server.release();
  }
  {
    // Silence mid-stream: one stream error, then the end.
    Fixture f;
    Reply stalls = fake_model::text_reply({"a"});
    stalls.pieces.resize(2);
    stalls.stall_after = true;
    f.server.push(stalls);
    auto stream = f.client(kKey, 100ms).stream(request(), {});
    ASSERT_TRUE(stream);
    const auto items = drain(**stream);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[2], "error: stream error: no data for 100 ms");
    f.server.release();
  }
  {
    // Held at its fourth event; a stop request ends the pull without waiting.
    Fixture f;
    f.server.push(fake_model::text_reply({"a", "b"}));
    f.server.hold(3);
    std::stop_source stop;
    auto stream = f.client().stream(request(), stop.get_token());
    ASSERT_TRUE(stream);
    f.server.wait_held();
    std::thread stopper([&] { stop.request_stop(); });
    const auto items = drain(**stream);
    stopper.join();
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items.back(), "error: stream error: the call was stopped");
    EXPECT_LE(items.size(), 4u);
    f.server.release();
  }
  {
    // The connection closes before message_stop: the stream just ends.
    Fixture f;
    Reply cut = fake_model::text_reply({"a"});
    cut.pieces.resize(4);
    f.server.push(cut);
    auto stream = f.client().stream(request(), {});
    ASSERT_TRUE(stream);
    EXPECT_EQ(drain(**stream), (std::vector<std::string>{"event 0", "event 1", "event 6", "text: a"}));
  }
}

}  // namespace
}  // namespace rux
