// The request bridge driven as the page drives it: through the command router, with
// channels that record every message. Services stand in for the router where a test
// needs to hold an answer, stream one, or see the body.
#include "local/bridge.hpp"

#include <future>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "api/http/router.hpp"
#include "core/app_state.hpp"
#include "local/app_commands.hpp"
#include "local/credential_store.hpp"
#include "local/local_mode.hpp"
#include "local/permissions.hpp"
#include "local/task_pool.hpp"
#include "local/testing/fake_commands.hpp"

namespace rux::local {
namespace {

using testing::RecordingChannel;
using testing::RecordingReply;

// Answers 200 with the request's body.
class BodyEcho final : public http::Service {
 public:
  http::Answer call(http::Request& request) const override {
    ++calls;
    return http::Response::text(200, "text/plain", request.body);
  }
  mutable std::atomic<int> calls{0};
};

// Answers with a stream the test feeds.
class Streaming final : public http::Service {
 public:
  http::Answer call(http::Request&) const override {
    http::Response r = http::Response::text(200, "text/event-stream", "");
    r.stream = stream;
    return r;
  }
  std::shared_ptr<http::BodyStream> stream = std::make_shared<http::BodyStream>(4);
};

// Holds its answer until the test completes it.
class Held final : public http::Service {
 public:
  http::Answer call(http::Request&) const override {
    auto [answer, completer] = http::Answer::deferred();
    called.set_value(completer);
    return std::move(answer);
  }
  mutable std::promise<http::Completer> called;
};

struct Bridge {
  explicit Bridge(std::shared_ptr<const http::Service> service) {
    local->secure_storage = std::make_shared<MemoryStorage>();
    local->ensure_started = [service] { return std::expected<std::shared_ptr<const http::Service>, std::string>(service); };
    auto lists = resolve_capabilities(permission_manifests(), program_capabilities());
    router = std::make_shared<CommandRouter>(std::make_shared<ResolvedLists>(std::move(*lists)));
    router->set_app_dispatcher(std::make_shared<AppCommands>(local, nullptr, pool, nullptr));
  }

  std::shared_ptr<RecordingReply> invoke(std::string_view key, boost::json::object args, RawCallParts raw = {}) {
    auto reply = std::make_shared<RecordingReply>();
    router->invoke(Invocation{.key = key, .window_label = "main", .webview_label = "main", .origin = {}},
                   std::move(args), [this](std::uint64_t id) { return channel(id); }, reply, std::move(raw));
    return reply;
  }
  RecordingReply::Outcome call(std::string_view key, boost::json::object args = {}, RawCallParts raw = {}) {
    return invoke(key, std::move(args), std::move(raw))->wait();
  }
  std::shared_ptr<RecordingChannel> channel(std::uint64_t id) {
    std::lock_guard lock(mu);
    auto& c = channels[id];
    if (!c) c = std::make_shared<RecordingChannel>();
    return c;
  }
  // Opens a request answered on channel `channel_id`; answers the call's outcome.
  RecordingReply::Outcome request(std::string_view method, std::string_view path, bool body,
                                  std::uint64_t channel_id = 1, boost::json::array headers = {}) {
    return call("local_request", {{"method", method}, {"path", path}, {"headers", std::move(headers)}, {"body", body},
                                  {"onResponse", boost::json::object{{"__rux_channel", channel_id}}}});
  }
  RecordingReply::Outcome chunk(std::string_view id_header, std::optional<std::string> bytes) {
    RawCallParts raw{.payload = std::move(bytes), .headers = {{"rux-request", std::string(id_header)}}};
    return call("local_request_body", {}, std::move(raw));
  }

  std::shared_ptr<Local> local = std::make_shared<Local>();
  std::shared_ptr<TaskPool> pool = std::make_shared<TaskPool>(4);
  std::shared_ptr<CommandRouter> router;
  std::mutex mu;
  std::map<std::uint64_t, std::shared_ptr<RecordingChannel>> channels;
};

TEST(Bridge, APathOutsideTheApiIsRefusedAtOnceEvenWhileTheStartRuns) {
  Bridge bridge(std::make_shared<BodyEcho>());
  std::promise<void> release;
  auto released = release.get_future().share();
  // A start that never ends while the test runs: the path check must not wait for it.
  bridge.local->ensure_started = [released] {
    released.wait();
    return std::expected<std::shared_ptr<const http::Service>, std::string>(std::unexpected("stopped"));
  };
  for (std::string_view path : {"/v1", "/V1/x", "/api/v1/x", "", "v1/x"}) {
    EXPECT_EQ(bridge.request("GET", path, false).text, std::string(path) + " is not an API path");
  }
  release.set_value();
}

TEST(Bridge, ARequestSentBeforeTheStartFinishedWaitsAndIsAnswered) {
  auto echo = std::make_shared<BodyEcho>();
  Bridge bridge(echo);
  std::promise<void> entered, release;
  auto released = release.get_future().share();
  bridge.local->ensure_started = [&entered, released, echo] {
    entered.set_value();
    released.wait();
    return std::expected<std::shared_ptr<const http::Service>, std::string>(echo);
  };
  auto reply = bridge.invoke("local_request", {{"method", "GET"}, {"path", "/v1/me"}, {"headers", boost::json::array{}},
                                               {"body", false},
                                               {"onResponse", boost::json::object{{"__rux_channel", 1}}}});
  entered.get_future().wait();
  EXPECT_TRUE(bridge.channel(1)->messages().empty());
  EXPECT_EQ(echo->calls, 0);
  release.set_value();
  EXPECT_EQ(reply->wait().text, "0");
  auto messages = bridge.channel(1)->wait_for(2);
  EXPECT_EQ(messages.front().data, R"({"event":"head","status":200,"headers":[["content-type","text/plain"]]})");
  EXPECT_EQ(messages.back().data, R"({"event":"end"})");
}

TEST(Bridge, AFailedStartIsRunAgainByTheNextRequest) {
  int opens = 0;
  auto local = make_local("/nonexistent/rux-bridge-test", std::make_shared<MemoryStorage>(),
                          [&opens](std::shared_ptr<const ModelClient>)
                              -> std::expected<std::shared_ptr<LocalMode>, std::string> {
                            if (++opens == 1) return std::unexpected(std::string("the database is locked"));
                            auto mode = std::make_shared<LocalMode>();
                            mode->state = std::make_shared<AppState>();
                            mode->router = http::build_router(mode->state);
                            mode->set_owner_session(OwnerSession{"Bearer t", mode->state->clock->now()});
                            return mode;
                          });
  auto first = local->ensure_started();
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(), "the Local organisation didn't start: the database is locked");
  auto second = local->ensure_started();
  ASSERT_TRUE(second) << second.error();
  auto third = local->ensure_started();
  EXPECT_EQ(*second, *third) << "one runner service per started organisation";
  EXPECT_EQ(opens, 2);
}

TEST(Bridge, ABodyArrivesInOrderAndEndsWithTheLastSender) {
  Bridge bridge(std::make_shared<BodyEcho>());
  ASSERT_EQ(bridge.request("POST", "/v1/things", true).text, "0");
  EXPECT_EQ(bridge.chunk("0", "hello, ").text, "null");
  EXPECT_EQ(bridge.chunk("+0", "world").text, "null");
  EXPECT_TRUE(bridge.channel(1)->messages().empty()) << "the router runs once the body is complete";
  EXPECT_EQ(bridge.call("local_request_end", {{"id", 0}}).text, "null");
  auto messages = bridge.channel(1)->wait_for(3);
  EXPECT_EQ(messages[1].data, "hello, world");
  EXPECT_FALSE(messages[1].json);
  EXPECT_EQ(messages[2].data, R"({"event":"end"})");
  bridge.local->requests->wait_empty();
  EXPECT_EQ(bridge.chunk("0", "late").text, "the request no longer takes a body");
}

TEST(Bridge, ChunkCallsAreRefusedWithTheirReasons) {
  Bridge bridge(std::make_shared<BodyEcho>());
  ASSERT_EQ(bridge.request("POST", "/v1/things", true).text, "0");
  struct Case {
    std::string_view header;
    std::optional<std::string> bytes;
    std::string_view text;
  };
  const Case cases[] = {
      {"0 ", "x", "the request id is missing"},
      {"-0", "x", "the request id is missing"},
      {"", "x", "the request id is missing"},
      {"4294967296", "x", "the request id is missing"},
      {"0", std::nullopt, "the chunk must be bytes"},
      {"4294967295", "x", "the request no longer takes a body"},
      {"+7", "x", "the request no longer takes a body"},
  };
  for (const auto& c : cases) EXPECT_EQ(bridge.chunk(c.header, c.bytes).text, c.text) << c.header;
  EXPECT_EQ(bridge.call("local_request_body", {}, RawCallParts{.payload = "x", .headers = {}}).text, "the request id is missing");
  // A request without a body takes none; ending and cancelling unknown ids is no error.
  ASSERT_EQ(bridge.request("GET", "/v1/x", false, 2).text, "1");
  EXPECT_EQ(bridge.chunk("1", "x").text, "the request no longer takes a body");
  for (std::string_view command : {"local_request_end", "local_request_cancel"}) {
    EXPECT_EQ(bridge.call(command, {{"id", 99}}).text, "null");
  }
  EXPECT_EQ(bridge.call("local_request_cancel", {{"id", 0}}).text, "null");
  EXPECT_EQ(bridge.call("local_request_end", {{"id", 0}}).text, "null");
  EXPECT_EQ(bridge.chunk("0", "x").text, "the request no longer takes a body");
}

TEST(Bridge, ParsesRequestIds) {
  const std::pair<std::string_view, std::optional<std::uint32_t>> cases[] = {
      {"7", 7}, {"+7", 7}, {"007", 7}, {"4294967295", 4294967295u}, {"4294967296", std::nullopt},
      {"++7", std::nullopt}, {"7 ", std::nullopt}, {" 7", std::nullopt}, {"-7", std::nullopt}, {"", std::nullopt},
      {"+", std::nullopt}, {"0x7", std::nullopt}};
  for (const auto& [text, id] : cases) EXPECT_EQ(parse_request_id(text), id) << text;
}

TEST(Bridge, CancellingAnOpenUploadEndsTheRequestWithoutAMessage) {
  auto echo = std::make_shared<BodyEcho>();
  Bridge bridge(echo);
  ASSERT_EQ(bridge.request("POST", "/v1/things", true).text, "0");
  EXPECT_EQ(bridge.chunk("0", "part").text, "null");
  EXPECT_EQ(bridge.call("local_request_cancel", {{"id", 0}}).text, "null");
  bridge.local->requests->wait_empty();
  EXPECT_EQ(echo->calls, 0);
  EXPECT_TRUE(bridge.channel(1)->messages().empty());
}

TEST(Bridge, ABodyPastTheRouteLimitIsAnswered413) {
  Bridge bridge(std::make_shared<BodyEcho>());
  ASSERT_EQ(bridge.request("POST", "/v1/things", true).text, "0");
  const std::string mebibyte(1u << 20, 'b');
  EXPECT_EQ(bridge.chunk("0", mebibyte).text, "null");
  EXPECT_EQ(bridge.chunk("0", mebibyte).text, "null");
  EXPECT_EQ(bridge.chunk("0", "!").text, "the request no longer takes a body");
  EXPECT_EQ(bridge.call("local_request_end", {{"id", 0}}).text, "null");
  auto messages = bridge.channel(1)->wait_for(3);
  EXPECT_EQ(boost::json::parse(messages[0].data).at("status"), 413);
}

TEST(Bridge, AStreamedAnswerComesInMebibytePiecesAndACancelStopsIt) {
  auto streaming = std::make_shared<Streaming>();
  Bridge bridge(streaming);
  ASSERT_EQ(bridge.request("GET", "/v1/stream", false).text, "0");
  ASSERT_TRUE(streaming->stream->push(std::string(5u << 20, 's')));  // 5 MiB in one frame
  auto messages = bridge.channel(1)->wait_for(6);
  ASSERT_EQ(messages.size(), 6u);
  for (std::size_t i = 1; i < 6; ++i) EXPECT_EQ(messages[i].data.size(), 1u << 20);
  // The pump now waits for the producer; a cancel ends the request at once.
  EXPECT_EQ(bridge.call("local_request_cancel", {{"id", 0}}).text, "null");
  bridge.local->requests->wait_empty();
  EXPECT_FALSE(streaming->stream->push("more"));
  streaming->stream->finish();
  EXPECT_EQ(bridge.channel(1)->messages().size(), 6u) << "no end and no error after a cancel";
}

TEST(Bridge, AStreamThatFailsEndsWithAnErrorMessage) {
  auto streaming = std::make_shared<Streaming>();
  Bridge bridge(streaming);
  ASSERT_EQ(bridge.request("GET", "/v1/stream", false).text, "0");
  ASSERT_TRUE(streaming->stream->push("data: 1\n\n"));
  streaming->stream->fail("the relay stopped");
  auto messages = bridge.channel(1)->wait_for(3);
  EXPECT_EQ(messages[1].data, "data: 1\n\n");
  EXPECT_EQ(messages[2].data, R"({"event":"error","message":"the relay stopped"})");
}

TEST(Bridge, CancellingWhileTheRouterWorksSendsNothingAndTheEntryGoesWithTheAnswer) {
  auto held = std::make_shared<Held>();
  Bridge bridge(held);
  auto called = held->called.get_future();
  ASSERT_EQ(bridge.request("GET", "/v1/slow", false).text, "0");
  auto completer = called.get();
  EXPECT_EQ(bridge.call("local_request_cancel", {{"id", 0}}).text, "null");
  EXPECT_EQ(bridge.local->requests->size(), 1u) << "the entry stays until the router has answered";
  completer.complete(http::Response::text(200, "text/plain", "late"));
  bridge.local->requests->wait_empty();
  EXPECT_TRUE(bridge.channel(1)->messages().empty());
}

}  // namespace
}  // namespace rux::local
